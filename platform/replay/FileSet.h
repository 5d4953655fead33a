// Every file a run reads and writes, known as one set before anything is written: each is resolved
// (links followed, to its device and inode, or for a file still to be made to its folder's and its name)
// so that an output can never be an input or another output under another name, a symlink or a hard
// link. Messages name the option a file came with. The check takes every output for the run (see
// claimOutput), so that one another live run is writing is refused before anything is written.
#pragma once
#include <string>
#include <vector>

namespace replay {

class RunFiles {
public:
    // `option` names the file in messages ("--script"). Empty paths and "-" (standard input) are left out.
    void input(const std::string& option, const std::string& path);
    // `what` names the kind in messages ("session", "dump"); by default the option's last word.
    void output(const std::string& option, const std::string& path, const std::string& what = {});
    // Where board lines are written on to: a tty, a FIFO or another character device, never a file.
    void forward(const std::string& option, const std::string& path);
    // Resolves every file added and checks them as one set; false with the message.
    bool check(std::string& error) const;

private:
    enum Role { Input, Output, Forward };
    struct File {
        Role role;
        std::string option, path, what;
    };
    std::vector<File> files_;
};

// Standard input, output and error on /dev/null when they are closed, so that no file the run opens
// takes their numbers (and receives its messages).
void holdStandardFds();

}  // namespace replay
