// Records the texts of message boxes instead of showing them, for as long as
// it lives; then restores where message boxes went before. No toolkit needed.
#pragma once

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "seams/MessageBox.h"

namespace quellix::test {

class MessageRecorder {
public:
    MessageRecorder()
        : m_previous(SetMessageBoxTarget([this](const std::string& text) {
              texts.push_back(text);
              threads.push_back(std::this_thread::get_id());
          })) {}
    ~MessageRecorder() { SetMessageBoxTarget(std::move(m_previous)); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    std::vector<std::string> texts;
    // The thread each box was asked for on.
    std::vector<std::thread::id> threads;

private:
    MessageBoxTarget m_previous;
};

}  // namespace quellix::test
