// Records the texts of message boxes instead of showing them, for as long as
// it lives; then restores where message boxes went before. No toolkit needed.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "seams/MessageBox.h"

namespace quellix::test {

class MessageRecorder {
public:
    MessageRecorder()
        : m_previous(
              SetMessageBoxTarget([this](const std::string& text) { texts.push_back(text); })) {}
    ~MessageRecorder() { SetMessageBoxTarget(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> texts;

private:
    MessageBoxTarget m_previous;
};

}  // namespace quellix::test
