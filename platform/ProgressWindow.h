// A window that shows how far a long piece of work has come and offers Cancel.
//
// It does not block its parent: the parent's controls, keys and menu keep
// working while it is up. Closing it, Escape and its Cancel button all cancel.
#pragma once

#include <functional>
#include <string_view>

#include "platform/Window.h"

class QProgressDialog;

namespace quellix {

class ProgressWindow {
public:
    // Shown at once over `parent`; `onCancel` runs on the UI thread when the
    // user cancels, at most once.
    ProgressWindow(CWnd* parent, std::string_view title, std::function<void()> onCancel);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // `text` above a bar filled to `done` of `total`.
    void SetProgress(std::string_view text, unsigned long long done, unsigned long long total);

    // The toolkit window, for tests.
    QProgressDialog* Window() const { return m_dialog; }

private:
    QProgressDialog* m_dialog;
};

}  // namespace quellix
