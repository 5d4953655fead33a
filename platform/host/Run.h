// The desktop player's run, phase by phase (Player.cpp: its inputs, window and play; RunOutputs.cpp: what
// it writes). Only those two files see it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "FrameDump.h"
#include "HostBoard.h"
#include "Messages.h"
#include "Script.h"
#include "TiltSource.h"
#include "options/Options.h"
#include "phone/PhoneTilt.h"
#include "recording/GifRecorder.h"
#include "recording/OutputFile.h"
#include "recording/RunFiles.h"
#include "recording/SessionRecorder.h"
#include "serial/SerialDevice.h"
#include "serial/SerialForward.h"
#include "timeline/Timeline.h"
#include "window/Window.h"

namespace host {

// What the checkpoints of a --from replay may take at most.
constexpr uint64_t kCheckpointBudget = 256ull << 20;

// One run of the player, phase by phase: each phase either sets its part up or ends the run with the
// exit code it returns (2 for a fault found before anything was written).
class Run {
public:
    Run(Options& o, char** argv) : o_(o), program_(o.program), argv_(argv) {}

    std::optional<int> readInputs();
    std::optional<int> checkOutputs();
    std::optional<int> openWindow();
    std::optional<int> openOutputs();
    void configureBoard();
    std::optional<int> connect();
    void play(int (*app)());
    void finish();
    int end();

private:
    int fail(const std::string& message) {
        tell(stderr, program_, message);
        return 2;
    }
    void report(const std::string& message) {
        tell(stderr, program_, message);
        status_ = 2;
    }
    // A write that fails ends the run: what follows could not be kept either.
    void failOutput(const std::string& message) {
        if (outputFailed_) return;
        outputFailed_ = true;
        report(message);
        stop();
    }
    void attachOutputs();
    void observeInputs();
    bool openScript(const std::string& option, const std::string& path, replay::ScriptFile& file);
    bool readScript(const std::string& option, const std::string& path, replay::Script& script);
    void cutOutputs(uint64_t frame);
    bool reopenWindow(const WindowOptions& wo);

    Options& o_;
    const std::string& program_;
    char** argv_;
    std::string error_;
    int status_ = 0;
    bool outputFailed_ = false;

    std::optional<TiltFeed> feed_;
    std::unique_ptr<PhoneTilt> phone_;
    Config config_;
    std::shared_ptr<replay::ScriptFile> stream_;  // a headless replay's script, read as it plays
    RunFiles files_;
    Window window_;
    std::string fallbackNote_;
    OutputFile dumpFile_;
    replay::FrameDump dump_;
    GifRecorder gif_;
    std::unique_ptr<SessionRecorder> session_;
    SerialForward forward_;
    SerialInput serial_;
    Timeline timeline_;
    uint64_t dumpNext_ = 0, gifNext_ = 0;  // the next frame each file takes: a replay's are there already
    bool reset_ = false;
    std::string resetState_;
};

}  // namespace host
