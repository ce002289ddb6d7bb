// A dialog built from a template, with its messages routed to virtual handlers.
//
// CDialog creates the window and its controls from a DialogTemplate (sizes in
// dialog units of the template's font), runs OnInitDialog before the window is
// shown, and routes what happens to it to the On... handlers: button clicks,
// Escape and the close box, window-timer ticks, slider moves, the window menu,
// resizes and painting. Everything runs on the UI thread, one handler at a time.
//
// A resizable dialog starts at its template's size, or at the largest that
// fits the screen's available area where that is smaller; its controls follow
// a resize as the template's resizing entries say, from the places the
// template gives them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/Icon.h"
#include "platform/Menu.h"
#include "platform/SliderNotifications.h"
#include "platform/Window.h"
#include "seams/MessageBox.h"

class CDataExchange;

// What OnSize says of the window's state.
inline constexpr unsigned SIZE_RESTORED = 0;
inline constexpr unsigned SIZE_MINIMIZED = 1;
inline constexpr unsigned SIZE_MAXIMIZED = 2;

namespace quellix {
class DialogWindow;
}

class CDialog : public CWnd {
public:
    // What was asked of the window timer, in order.
    struct TimerRequest {
        std::uintptr_t id = 0;
        unsigned periodMs = 0;
    };

    explicit CDialog(const quellix::DialogTemplate& dialogTemplate, CWnd* parent = nullptr);
    ~CDialog() override;

    // Creates the window and its controls and runs OnInitDialog; the window
    // stays hidden. Returns what OnInitDialog returned.
    bool Create();
    // Shows the created window and gives the first tab stop the focus.
    void ShowWindow();
    // Creates the dialog unless it exists, shows it and runs it until it
    // ends; returns the code passed to EndDialog.
    int DoModal();
    void EndDialog(int result);

    bool UpdateData(bool saveAndValidate = true);
    CWnd* GetDlgItem(int id) const;
    void SetDlgItemText(int id, std::string_view text);
    // The window menu, or null for a dialog without one.
    CMenu* GetSystemMenu(bool revert);
    void SetIcon(const CIcon& icon, bool bigIcon);
    std::uintptr_t SetTimer(std::uintptr_t id, unsigned periodMs);
    // Runs `call` on the UI thread once the events already waiting (input
    // included) have been handled, as a posted message would; dropped if the
    // window is gone by then.
    void PostCall(std::function<void()> call);
    bool KillTimer(std::uintptr_t id);
    bool IsIconic() const;

    const quellix::DialogTemplate& Template() const { return m_template; }
    quellix::BaseUnits GetBaseUnits() const { return m_baseUnits; }
    const std::vector<TimerRequest>& TimerRequests() const { return m_timerRequests; }
    // Opens the window menu at a global position (as a right click does);
    // from the keyboard with its first entry highlighted.
    void TrackSystemMenu(int globalX, int globalY, bool fromKeyboard = false);

protected:
    virtual bool OnInitDialog();
    virtual void DoDataExchange(CDataExchange* pDX);
    // Clicks of buttons, and IDOK / IDCANCEL from Enter, Escape and the close box.
    virtual void OnCommand(int id);
    virtual void OnOK();
    virtual void OnCancel();
    virtual void OnSysCommand(unsigned id, std::intptr_t lParam);
    // Just before the window menu opens, to grey or enable its items.
    virtual void OnInitMenuPopup(CMenu* popupMenu, unsigned index, bool systemMenu);
    virtual void OnPaint();
    virtual CIcon OnQueryDragIcon();
    virtual void OnTimer(std::uintptr_t id);
    virtual void OnHScroll(unsigned code, unsigned position, CWnd* scrollBar);
    // The client area is now `cx` x `cy` logical pixels, the controls already
    // laid out for it; `type` is one of the SIZE_ values.
    virtual void OnSize(unsigned type, int cx, int cy);
    // Local files dropped on a dialog whose template accepts files.
    virtual void OnDropFiles(const std::vector<std::filesystem::path>& files);

private:
    friend class quellix::DialogWindow;

    void CreateControls();
    // Puts every control that follows resizes where its entry says for the
    // window's client size now.
    void LayOutControls();
    void SizeToScreen();
    void FocusFirstTabStop();
    void KillAllTimers();

    const quellix::DialogTemplate& m_template;
    CWnd* m_parent;
    quellix::BaseUnits m_baseUnits;
    // Destroyed last (after the derived dialog's members), like the window a dialog object
    // outlives.
    std::unique_ptr<quellix::DialogWindow> m_window;
    std::map<int, std::unique_ptr<CWnd>> m_controls;
    // The controls that follow resizes, each with where the template put it.
    struct FollowingControl {
        QWidget* widget = nullptr;
        quellix::PixelRect placed;
        quellix::ControlResize resize;
    };
    std::vector<FollowingControl> m_following;
    quellix::PixelRect m_templateClient;  // the client area the template lays out
    CMenu m_systemMenu;
    std::map<std::uintptr_t, int> m_timers;  // our id -> toolkit timer id
    std::vector<TimerRequest> m_timerRequests;
    bool m_initResult = false;
};
