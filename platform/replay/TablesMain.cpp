// Writes the tables that the page's tests and the picture tools need as JSON, from their one definition
// here: the screen's sizes and the frame period, the script's button names, the toys' palette, and the
// colours the LCD shows for it.
//   pokitto-tables OUT.json
#include <cstdio>
#include <string>

#include "FrameDump.h"
#include "Hardware.h"
#include "LcdPicture.h"
#include "Script.h"

namespace {
std::string triplet(unsigned r, unsigned g, unsigned b) {
    char text[24];
    std::snprintf(text, sizeof text, "[%u, %u, %u]", r, g, b);
    return text;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.json\n", argv[0]);
        return 2;
    }
    std::string json = "{\n  \"lcd_size\": [" + std::to_string(replay::kLcdWidth) + ", " +
                       std::to_string(replay::kLcdHeight) + "],\n  \"screen_size\": [" + std::to_string(POK_SCREEN_W) +
                       ", " + std::to_string(POK_SCREEN_H) + "],\n  \"frame_bytes\": " +
                       std::to_string(replay::kFrameBytes) + ",\n  \"frame_period_ms\": " +
                       std::to_string(POK_FRAME_PERIOD_MS) + ",\n  \"buttons\": [";
    for (int i = 0; i < replay::kButtons; ++i)
        json += std::string(i ? ", " : "") + "\"" + std::string(replay::kButtonNames[i]) + "\"";
    json += "],\n  \"palette\": [";
    for (int i = 0; i < 16; ++i)
        json += std::string(i ? ", " : "") + triplet(paletteCGA[3 * i], paletteCGA[3 * i + 1], paletteCGA[3 * i + 2]);
    json += "],\n  \"palette565\": [";
    for (int i = 0; i < 16; ++i) json += std::string(i ? ", " : "") + std::to_string(replay::cgaPalette565()[static_cast<size_t>(i)]);
    json += "],\n  \"lcd\": [";
    for (int i = 0; i < 16; ++i) {
        replay::Rgb c = replay::cgaLcdColours()[static_cast<size_t>(i)];
        json += std::string(i ? ", " : "") + triplet(c.r, c.g, c.b);
    }
    json += "]\n}\n";
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(json.data(), 1, json.size(), f) != json.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
