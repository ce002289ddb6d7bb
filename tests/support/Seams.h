// Scoped stand-ins for the dialog layer's seams: message boxes that record
// their texts (MessageRecorder.h), a file chooser that answers from a queue,
// driver lookups, and the seeds' clock (SeedClockStub.h).
// Each restores what it replaced when it goes out of scope.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/FileDialog.h"
#include "render/CGLExtensions.h"
#include "render/ExtensionString.h"
#include "support/MessageRecorder.h"
#include "support/SeedClockStub.h"

namespace quellix::test {

// Answers each open-file request with the next queued path; cancels when the queue is empty.
class FileChooserStub {
public:
    FileChooserStub()
        : m_previous(SetFileDialogTarget([this](const FileDialogRequest& request) {
              requests.push_back(request);
              // What the user does while the chooser is up (the dialog's
              // events go on meanwhile).
              if (whileOpen) std::exchange(whileOpen, {})();
              if (answers.empty()) return std::optional<FileDialogAnswer>();
              auto answer = std::move(answers.front());
              answers.pop_front();
              return answer;
          })) {}
    ~FileChooserStub() { SetFileDialogTarget(std::move(m_previous)); }
    FileChooserStub(const FileChooserStub&) = delete;
    FileChooserStub& operator=(const FileChooserStub&) = delete;

    // The user chooses `path`, with the filter `filterIndex` (from 1) chosen.
    void Choose(std::filesystem::path path, int filterIndex = 1) {
        answers.emplace_back(FileDialogAnswer(std::move(path), filterIndex));
    }
    void Cancel() { answers.emplace_back(std::nullopt); }

    std::deque<std::optional<FileDialogAnswer>> answers;
    // Runs once, while the next request's chooser is up.
    std::function<void()> whileOpen;
    std::vector<FileDialogRequest> requests;

private:
    FileDialogTarget m_previous;
};

class ExtensionStringStub {
public:
    explicit ExtensionStringStub(const char* extensions)
        : m_previous(SetExtensionStringReader([extensions] { return extensions; })) {}
    ~ExtensionStringStub() { SetExtensionStringReader(std::move(m_previous)); }
    ExtensionStringStub(const ExtensionStringStub&) = delete;
    ExtensionStringStub& operator=(const ExtensionStringStub&) = delete;

private:
    ExtensionStringReader m_previous;
};

class ProcLookupStub {
public:
    explicit ProcLookupStub(GLProcLookup lookup)
        : m_previous(CGLExtensions::SetLookup(std::move(lookup))) {}
    ~ProcLookupStub() { CGLExtensions::SetLookup(std::move(m_previous)); }
    ProcLookupStub(const ProcLookupStub&) = delete;
    ProcLookupStub& operator=(const ProcLookupStub&) = delete;

private:
    GLProcLookup m_previous;
};

}  // namespace quellix::test
