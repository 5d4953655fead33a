// A toy's own words, from about.txt in its folder (docs/new-toy.md): the build writes them into each
// toy's executable (NAME_words.cpp), and --help and the window's F1 show them. Empty where the toy's
// file says nothing.
#pragma once

namespace host {

struct ToyWords {
    const char* title;        // the toy's name as people read it
    const char* description;  // one line: what the toy is
    // What the tilt, the arrows and the buttons A, B and C do in this toy.
    const char* tilt;
    const char* arrows;
    const char* a;
    const char* b;
    const char* c;
};

// The executable's toy: defined by the file the build writes for it.
extern const ToyWords kToyWords;

}  // namespace host
