// The window's drawing: the picture, the status strip and title, the key help.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "HostBoard.h"
#include "recording/LastFrame.h"
#include "recording/OutputFile.h"
#include "phone/PhoneTilt.h"
#include "Pokitto.h"
#include "timeline/Timeline.h"
#include "window/StripFont.h"
#include "window/WindowImpl.h"
#include "board.h"

#ifndef POKITTO_VERSION
#define POKITTO_VERSION "unknown"
#endif

namespace host {

void Window::Impl::drawText(int x, int y, const std::string& text) {
    for (char c : text) {
        if (const char* rows = glyphRows(c)) {
            for (int i = 0; i < 15; ++i)
                if (rows[i] == '#') SDL_RenderDrawPoint(renderer, x + i % 3, y + i / 3);
        }
        x += 4;
    }
}

namespace {
constexpr int kTiltRadius = 4;
}

// The strip as it would be drawn now: what it shows, in a form a frame can compare with the last.
Window::Impl::Strip Window::Impl::stripNow() const {
    Strip now;
    now.text = statusText;
    now.tilt = boardSeen || options.feed;
    if (now.tilt) {
        LinkStats link = host::linkStats();
        if (link.haveReading) {
            double x = static_cast<double>(link.x) / kCountsPerG, y = static_cast<double>(link.y) / kCountsPerG;
            double m = std::hypot(x, y);
            if (m > 1) x /= m, y /= m;
            now.reading = true;
            now.dotX = static_cast<int>(std::lround(x * kTiltRadius));
            now.dotY = static_cast<int>(std::lround(y * kTiltRadius));
        }
    }
    if (travelling()) {
        uint64_t end = options.timeline->end();
        if (end != 0)
            now.timelineX = static_cast<int>(std::min(shownFrame, end - 1) * static_cast<uint64_t>(kLogicalW - 1) /
                                             (end > 1 ? end - 1 : 1));
    }
    return now;
}

void Window::Impl::drawStrip() {
    SDL_Rect band{0, POK_LCD_H, kLogicalW, kStrip};
    SDL_SetRenderDrawColor(renderer, 24, 24, 28, 255);
    SDL_RenderFillRect(renderer, &band);
    SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
    drawText(2, POK_LCD_H + 3, strip.text);
    if (strip.tilt) drawTilt(kLogicalW - 7, POK_LCD_H + kStrip / 2);
    if (strip.timelineX >= 0) drawTimeline(strip.timelineX);
    for (int y = POK_LCD_H; y < kLogicalH; ++y) dirty[y] = true;
}

void Window::Impl::drawTilt(int cx, int cy) {
    constexpr int r = kTiltRadius;
    SDL_SetRenderDrawColor(renderer, 90, 90, 90, 255);
    for (int a = 0; a < 32; ++a) {
        double t = a * 3.14159265358979 / 16;
        SDL_RenderDrawPoint(renderer, cx + static_cast<int>(std::lround(r * std::cos(t))),
                            cy + static_cast<int>(std::lround(r * std::sin(t))));
    }
    SDL_RenderDrawPoint(renderer, cx, cy);
    if (!strip.reading) return;
    SDL_SetRenderDrawColor(renderer, 255, 200, 0, 255);
    SDL_Rect dot{cx + strip.dotX - 1, cy + strip.dotY - 1, 3, 3};
    SDL_RenderFillRect(renderer, &dot);
}

// Over the picture until a phone connects: the QR code of the phone page's address, and the address.
void Window::Impl::drawPhoneQr() {
    const QrCode& qr = options.phone->qr();
    constexpr int kQuiet = 2, kText = 9;
    int side = qr.size + 2 * kQuiet;
    int m = std::max(1, (POK_LCD_H - kText) / side);
    int x0 = (POK_LCD_W - side * m) / 2, y0 = (POK_LCD_H - kText - side * m) / 2;
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_Rect back{x0, y0, side * m, side * m};
    SDL_RenderFillRect(renderer, &back);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    for (int y = 0; y < qr.size; ++y)
        for (int x = 0; x < qr.size; ++x)
            if (qr.at(x, y)) {
                SDL_Rect cell{x0 + (x + kQuiet) * m, y0 + (y + kQuiet) * m, m, m};
                SDL_RenderFillRect(renderer, &cell);
            }
    // The strip's font has capitals only; the address's scheme and host do not mind, its token is in capitals.
    std::string url = options.phone->url();
    for (char& c : url) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SDL_Rect band{0, POK_LCD_H - kText, POK_LCD_W, kText};
    SDL_SetRenderDrawColor(renderer, 24, 24, 28, 255);
    SDL_RenderFillRect(renderer, &band);
    SDL_SetRenderDrawColor(renderer, 255, 200, 0, 255);
    int width = static_cast<int>(url.size()) * 4 - 1;
    drawText(std::max(1, (POK_LCD_W - width) / 2), POK_LCD_H - kText + 2, url);
}

// Only what changed is drawn again: the buffer's changed rows, the strip when what it shows changes.
void Window::Impl::render() {
    if (!renderer) return;
    drawPicture();
    Strip now = stripNow();
    if (!stripDrawn || !(now == strip)) {
        strip = std::move(now);
        stripDrawn = true;
        drawStrip();
    }
    bool qr = options.phone && !options.phone->url().empty() && !options.phone->board().stats().connected;
    if (qr) drawPhoneQr();
    if (help) drawHelp();
    if (qr || help)
        for (int y = 0; y < POK_LCD_H; ++y) dirty[y] = true;
    overlaid = qr || help;  // the next picture is widened whole, over what covered it
    SDL_RenderFlush(renderer);
    present();
}

// Each buffer pixel as the LCD shows it, 2x2, straight into the canvas: the rows that changed since the
// last picture, from their first changed pixel to their last (the grains' jitter touches few).
void Window::Impl::drawPicture() {
    SDL_RenderFlush(renderer);  // whatever is queued lies under the picture
    constexpr size_t kW = POK_SCREEN_W, kH = POK_SCREEN_H;
    const uint8_t* buffer = host::lastFrame().pixels();
    auto* out = static_cast<uint32_t*>(canvas->pixels);
    const size_t pitch = static_cast<size_t>(canvas->pitch) / sizeof(uint32_t);
    if (overlaid || widenedBuffer.size() != kW * kH || widenedPalette != paletteRgb) {
        replay::widen2x2(buffer, paletteRgb.data(), out, pitch);
        widenedBuffer.assign(buffer, buffer + kW * kH);
        widenedPalette = paletteRgb;
        for (int y = 0; y < POK_LCD_H; ++y) dirty[y] = true;
        return;
    }
    // Pixel by pixel: a frame moves grains here and there, seldom whole rows. Past a few rows' worth the
    // rows are presented whole instead.
    constexpr size_t kMostPixels = 4 * kW;
    for (size_t y = 0; y < kH; ++y) {
        const uint8_t* row = buffer + y * kW;
        uint8_t* was = &widenedBuffer[y * kW];
        if (std::memcmp(row, was, kW) == 0) continue;
        for (size_t x = 0; x < kW; ++x) {
            if (row[x] == was[x]) continue;
            was[x] = row[x];
            replay::widen2x2Span(buffer, paletteRgb.data(), out, pitch, y, x, x + 1);
            if (changedPixels.size() < kMostPixels) changedPixels.push_back(static_cast<uint32_t>(y * kW + x));
            else dirty[2 * y] = dirty[2 * y + 1] = true;
        }
    }
    if (changedPixels.size() >= kMostPixels) {
        for (uint32_t i : changedPixels) dirty[2 * (i / kW)] = dirty[2 * (i / kW) + 1] = true;
        changedPixels.clear();
    }
}

void Window::Impl::placement(int& scale, int& x, int& y) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    scale = std::max(1, std::min(w / kLogicalW, h / kLogicalH));
    x = (w - kLogicalW * scale) / 2;
    y = (h - kLogicalH * scale) / 2;
}

// The canvas widened into the window's framebuffer by whole pixels: each row once, then copied down.
// SDL's own scaled blit converts pixel by pixel and costs several times as much.
void Window::Impl::present() {
    SDL_Surface* out = SDL_GetWindowSurface(window);
    if (!out) return;
    int s = 1, x0 = 0, y0 = 0;
    placement(s, x0, y0);
    if (out != shownOn) presentAll = true;
    shownOn = out;
    if (presentAll) SDL_FillRect(out, nullptr, SDL_MapRGB(out->format, 0, 0, 0));
    SDL_Rect area{x0, y0, kLogicalW * s, kLogicalH * s};
    if (area.x < 0 || area.y < 0 || area.x + area.w > out->w || area.y + area.h > out->h) {
        // The surface lags a resize behind the window's size: the event that follows draws again.
        presentAll = true;
        return;
    }
    if (out->format->format != canvas->format->format) {
        SDL_BlitScaled(canvas, nullptr, out, &area);
        SDL_UpdateWindowSurface(window);
        std::fill(std::begin(dirty), std::end(dirty), false);
        changedPixels.clear();
        presentAll = false;
        return;
    }
    // Only what changed since the last present is widened and sent, row by row from its first changed
    // pixel to its last: sand at rest, the empty part of the bed and the strip between updates cost nothing.
    shown.resize(static_cast<size_t>(kLogicalH) * kLogicalW);
    int top = kLogicalH, bottom = -1, left = kLogicalW, right = -1;
    SDL_LockSurface(out);
    // First the single pixels the picture changed by, each a block of 2s x 2s in the window.
    if (!presentAll) {
        const int block = 2 * s;
        for (uint32_t i : changedPixels) {
            const int bx = static_cast<int>(i % POK_SCREEN_W), by = static_cast<int>(i / POK_SCREEN_W);
            const int cx = 2 * bx, cy = 2 * by;
            const uint32_t c = static_cast<const uint32_t*>(
                canvas->pixels)[static_cast<size_t>(cy) * (static_cast<size_t>(canvas->pitch) / 4) + static_cast<size_t>(cx)];
            uint32_t* was = &shown[static_cast<size_t>(cy * kLogicalW + cx)];
            if (was[0] == c && was[1] == c && was[kLogicalW] == c && was[kLogicalW + 1] == c) continue;
            was[0] = was[1] = was[kLogicalW] = was[kLogicalW + 1] = c;
            for (int r = 0; r < block; ++r) {
                auto* p = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out->pixels) + (y0 + cy * s + r) * out->pitch) +
                          x0 + cx * s;
                for (int j = 0; j < block; ++j) p[j] = c;
            }
            top = std::min(top, cy);
            bottom = std::max(bottom, cy + 1);
            left = std::min(left, cx);
            right = std::max(right, cx + 2);
        }
    }
    changedPixels.clear();
    // The row widened last: the picture's rows come in pairs (2x2 blocks), and the second of a pair is a copy.
    const uint32_t* lastIn = nullptr;
    const uint8_t* lastFirst = nullptr;
    int lastFrom = 0, lastTo = 0;
    for (int y = 0; y < kLogicalH; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(canvas->pixels) + y * canvas->pitch);
        uint32_t* before = &shown[static_cast<size_t>(y) * kLogicalW];
        int from = 0, to = kLogicalW;
        if (!presentAll) {
            // Most rows have not changed: nothing was drawn there, or one compare of the row finds those.
            if (!dirty[y] || std::memcmp(in, before, kLogicalW * 4) == 0) {
                lastIn = nullptr;
                continue;
            }
            while (in[from] == before[from]) ++from;
            while (in[to - 1] == before[to - 1]) --to;
        }
        std::memcpy(before + from, in + from, static_cast<size_t>(to - from) * 4);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        left = std::min(left, from);
        right = std::max(right, to);
        uint8_t* first = static_cast<uint8_t*>(out->pixels) + (y0 + y * s) * out->pitch + (x0 + from * s) * 4;
        const size_t bytes = static_cast<size_t>((to - from) * s) * 4;
        int k = 0;
        if (!(lastIn && lastFrom == from && lastTo == to &&
              std::memcmp(in + from, lastIn + from, static_cast<size_t>(to - from) * 4) == 0)) {
            auto* row = reinterpret_cast<uint32_t*>(first);
            for (int x = from; x < to; ++x)
                for (int j = 0; j < s; ++j) *row++ = in[x];
            lastIn = in;
            lastFirst = first;
            lastFrom = from;
            lastTo = to;
            k = 1;
        }
        for (; k < s; ++k) std::memcpy(first + k * out->pitch, lastFirst, bytes);
    }
    SDL_UnlockSurface(out);
    std::fill(std::begin(dirty), std::end(dirty), false);
    if (presentAll) {
        SDL_UpdateWindowSurface(window);
    } else if (bottom >= 0) {
        SDL_Rect changed{x0 + left * s, y0 + top * s, (right - left) * s, (bottom - top + 1) * s};
        SDL_UpdateWindowSurfaceRects(window, &changed, 1);
    }
    presentAll = false;
}

// Along the strip's foot: the frames played, the part up to the frame shown (at `x`) lit, and a mark at it.
void Window::Impl::drawTimeline(int x) {
    const int y = POK_LCD_H + kStrip - 2;
    SDL_SetRenderDrawColor(renderer, 70, 70, 80, 255);
    SDL_Rect rest{0, y, kLogicalW, 2};
    SDL_RenderFillRect(renderer, &rest);
    SDL_SetRenderDrawColor(renderer, 0, 170, 200, 255);
    SDL_Rect played{0, y, x, 2};
    SDL_RenderFillRect(renderer, &played);
    SDL_SetRenderDrawColor(renderer, 255, 255, 255, 255);
    SDL_Rect mark{std::max(0, x - 1), y - 1, 3, 3};
    SDL_RenderFillRect(renderer, &mark);
}

// The toy's part of the help: its title and what its controls do (its about.txt), in the strip's font
// (capitals), wrapped to `width` characters, at most `most` lines.
std::vector<std::string> toyHelpLines(const ToyWords& w, size_t width, size_t most) {
    std::vector<std::string> lines;
    auto add = [&](std::string text) {
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        while (text.size() > width) {
            // At the last space that leaves a word on the line (not in the indent), else mid-word.
            size_t cut = text.rfind(' ', width);
            if (cut == std::string::npos || cut <= text.find_first_not_of(' ')) cut = width;
            lines.push_back(text.substr(0, cut));
            text = "  " + text.substr(text[cut] == ' ' ? cut + 1 : cut);
        }
        lines.push_back(text);
    };
    if (w.title && *w.title) add(w.title);
    for (const auto& [name, text] : {std::pair<const char*, const char*>{"TILT", w.tilt}, {"ARROWS", w.arrows},
                                     {"A", w.a}, {"B", w.b}, {"C", w.c}})
        if (text && *text) add(std::string(name) + ": " + text);
    if (lines.size() > most) {
        lines.resize(most);
        lines.back() += "..";
    }
    return lines;
}

void Window::Impl::drawHelp() {
    constexpr int kKeyLines = static_cast<int>(sizeof kHelpLines / sizeof kHelpLines[0]);
    // As many of the toy's lines as the picture has room for above the keys, a blank line between.
    constexpr int kRoom = (POK_LCD_H - 12 - 6) / 8 - kKeyLines - 1;
    std::vector<std::string> lines = toyHelpLines(options.words, (POK_LCD_W - 20) / 4, kRoom);
    if (!lines.empty()) lines.emplace_back();
    lines.insert(lines.end(), std::begin(kHelpLines), std::end(kHelpLines));
    SDL_Rect box{6, 6, POK_LCD_W - 12, 8 * static_cast<int>(lines.size()) + 6};
    SDL_SetRenderDrawColor(renderer, 16, 16, 20, 255);
    SDL_RenderFillRect(renderer, &box);
    SDL_SetRenderDrawColor(renderer, 230, 230, 230, 255);
    for (size_t i = 0; i < lines.size(); ++i) drawText(10, 10 + 8 * static_cast<int>(i), lines[i]);
}

void Window::Impl::updateStatus(bool force) {
    uint32_t now = SDL_GetTicks();
    if (!force && now - statusAt < kStatusMs) return;
    statusAt = now;
    meter.sample(SDL_GetPerformanceFrequency());
    LinkStats link = host::linkStats();
    boardSeen = boardSeen || link.accepted > 0 || link.rejected > 0;
    StatusFacts f;
    f.program = options.program;
    f.version = POKITTO_VERSION;
    f.ptyPath = ptyPath;
    f.mode = pokittoToyMode ? pokittoToyMode() : -1;
    f.fps = meter.fps();
    f.busyPercent = meter.busyPercent();
    f.accepted = link.accepted;
    f.rejected = link.rejected;
    f.dropped = host::droppedLines();
    f.paused = paused;
    f.gif = gif.isOpen() || options.recordingGif;
    f.boardHint = !boardSeen && !options.feed && f.mode == 0;
    if (travelling() && options.timeline->end() > 0 && (paused || shownFrame + 1 < options.timeline->end())) {
        f.frame = static_cast<int64_t>(shownFrame);
        f.frames = options.timeline->end();
    }
    f.phone = options.phone ? (options.phone->board().stats().connected ? 1 : 0) : -1;
    if (noticeUntil && SDL_TICKS_PASSED(now, noticeUntil)) noticeUntil = 0;
    if (noticeUntil) f.notice = notice;
    statusText = stripText(f);
    SDL_SetWindowTitle(window, titleText(f).c_str());
    render();
}

}  // namespace host
