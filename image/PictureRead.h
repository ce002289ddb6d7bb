// What a picture read comes to, whatever the file's kind: the picture, or why
// it was refused in the words the user is shown, or that it was cancelled.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image/Picture.h"

namespace quellix {

struct PictureRead {
    enum class Outcome { kLoaded, kRefused, kCancelled };
    Outcome outcome = Outcome::kRefused;
    Picture picture;  // when loaded; holds no rows otherwise
    // Why refused; empty when loaded or cancelled.
    std::string message;
    // What the read did with the file that its user may want to hear of
    // (--verbose): a colour profile left out, colours converted.
    std::vector<std::string> notes;

    bool Loaded() const { return outcome == Outcome::kLoaded; }
};

inline PictureRead LoadedRead(Picture picture) {
    PictureRead read;
    read.outcome = PictureRead::Outcome::kLoaded;
    read.picture = std::move(picture);
    return read;
}

inline PictureRead RefusedRead(std::string_view message) {
    PictureRead read;
    read.outcome = PictureRead::Outcome::kRefused;
    read.message = std::string(message);
    return read;
}

inline PictureRead CancelledRead() {
    PictureRead read;
    read.outcome = PictureRead::Outcome::kCancelled;
    return read;
}

}  // namespace quellix
