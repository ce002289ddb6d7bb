// Helpers for driving the real program from outside: start it, find its
// windows, press keys (xdotool), look at parts of the X screen until they show
// what a step should lead to, and compare what the view shows with the CPU
// model. Nothing waits a fixed time: each step polls, with a deadline long
// enough for a slow, loaded machine.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSet>
#include <QThread>
#include <functional>
#include <optional>
#include <string>

#include "app/DialogTemplates.h"
#include "app/resource.h"
#include "image/BmpLoader.h"
#include "platform/DialogUnits.h"
#include "platform/Window.h"
#include "support/BmpWriter.h"
#include "support/FrameReference.h"
#include "support/Pictures.h"

namespace quellix::test {

struct ShellResult {
    int status = -1;
    std::string out;
};

inline ShellResult Shell(const std::string& command, int timeoutMs = 30000) {
    QProcess process;
    process.start("/bin/sh", {"-c", QString::fromStdString(command)});
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, {}};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().trimmed().toStdString()};
}

// How long one step may take to show: long enough for a slow, loaded machine;
// a fast one goes on as soon as the step shows.
inline constexpr int kDeadlineMs = 20000;

// Asks `done` every 50 ms until it holds; false when the deadline passed first.
inline bool WaitUntil(const std::function<bool()>& done, int deadlineMs = kDeadlineMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (done()) return true;
        if (clock.elapsed() > deadlineMs) return false;
        QThread::msleep(50);
    }
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// The program, started with `environment` added to ours.
class Program {
public:
    explicit Program(const QProcessEnvironment& extra = {})
        : Program(QStringLiteral(QUELLIX_BINARY), {}, extra) {}
    // `program` found as the system finds it (a bare name on PATH).
    Program(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(program, arguments);
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits for a visible window named exactly `name`, other than `except`;
    // its id or empty.
    static std::string WaitForWindow(const std::string& name, const std::string& except = {}) {
        std::string found;
        WaitUntil([&] {
            const ShellResult r =
                Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null");
            for (const QString& id :
                 QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts)) {
                if (id.toStdString() != except) found = id.toStdString();
            }
            return !found.empty();
        });
        return found;
    }

    static bool WindowGone(const std::string& name) {
        return WaitUntil([&] {
            return Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null")
                .out.empty();
        });
    }

    static Geometry GeometryOf(const std::string& window) {
        Geometry g;
        const ShellResult r = Shell("xdotool getwindowgeometry --shell " + window);
        for (const QString& line : QString::fromStdString(r.out).split('\n')) {
            const auto parts = line.split('=');
            if (parts.size() != 2) continue;
            const int value = parts[1].toInt();
            if (parts[0] == "X") g.x = value;
            if (parts[0] == "Y") g.y = value;
            if (parts[0] == "WIDTH") g.width = value;
            if (parts[0] == "HEIGHT") g.height = value;
        }
        return g;
    }

    // The window's geometry once `settled` holds for it, or as it is at the deadline.
    static Geometry WaitForGeometry(const std::string& window,
                                    const std::function<bool(const Geometry&)>& settled) {
        Geometry g;
        WaitUntil([&] {
            g = GeometryOf(window);
            return settled(g);
        });
        return g;
    }

    // Presses `keys` in `window`; returns once they are sent, not handled.
    static void Keys(const std::string& window, const std::string& keys) {
        Shell("xdotool windowfocus --sync " + window + " && xdotool key --delay 40 " + keys);
    }

    qint64 Pid() const { return m_process.processId(); }

    std::optional<int> WaitForExit(int ms = kDeadlineMs) {
        if (!m_process.waitForFinished(ms)) return std::nullopt;
        if (m_process.exitStatus() != QProcess::NormalExit) return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

inline QRect RectOf(const Geometry& g) { return QRect(g.x, g.y, g.width, g.height); }

// What the X screen shows in `region` now, in device pixels.
inline QImage Grab(const QRect& region) {
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, region.x(), region.y(), region.width(), region.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Keeps `image` in the build directory as e2e-<name>.png for a person to look at.
inline void Keep(const QImage& image, const std::string& name) {
    image.save(QDir::current().absoluteFilePath(QString::fromStdString("e2e-" + name + ".png")));
}

// Grabs `region` until `shows` holds for the grab or the deadline passes;
// returns the last grab, kept as e2e-<name>.png.
inline QImage WaitForScreen(const std::string& name, const QRect& region,
                            const std::function<bool(const QImage&)>& shows) {
    QImage image;
    WaitUntil([&] {
        image = Grab(region);
        return shows(image);
    });
    Keep(image, name);
    return image;
}

// Whether more than `share` of the pixels of `a` and `b` differ visibly.
inline bool Differ(const QImage& a, const QImage& b, double share = 0.01) {
    return CompareFrames(a, b, 8).fractionOver > share;
}

// Distinct colours in `image`, counted up to `cap`: a window not drawn yet is
// one flat colour, a drawn one with text and an icon has many.
inline int Colours(const QImage& image, int cap = 1000) {
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            seen.insert(image.pixel(x, y));
            if (seen.size() >= cap) return cap;
        }
    }
    return static_cast<int>(seen.size());
}

// Where control `id` of the main dialog lies on the screen, in device
// pixels, for a window at `window`.
inline QRect ControlOnScreen(const Geometry& window, double scale, int id) {
    const DialogTemplate& t = MainDialogTemplate();
    const BaseUnits units = BaseUnitsOf(DialogFont(t));
    for (const ControlTemplate& control : t.controls) {
        if (control.id != id) continue;
        const PixelRect r = MapDialogRect(control.rect, units);
        return QRect(window.x + qRound(r.x * scale), window.y + qRound(r.y * scale),
                     qRound(r.width * scale), qRound(r.height * scale));
    }
    ADD_FAILURE() << "no control " << id << " in the main dialog's template";
    return {};
}

// The view showing a picture undisplaced, fitted in its proportions over the
// window's colour, and how far a grab of the view is from it. A margin of two
// pixels is left out, where rounding of the view's edges may differ.
class Undisplaced {
public:
    Undisplaced(const TextureImage& picture, QSize view)
        : m_expected(FittedReferenceFrame(picture, TextureImage{}, view.width(), view.height(),
                                          GetSysColor(COLOR_BTNFACE), EdgeMode::kClamp)),
          m_inner(2, 2, view.width() - 4, view.height() - 4) {}

    FrameDifference From(const QImage& view) const {
        return CompareFrames(view.copy(m_inner), m_expected.copy(m_inner), 8);
    }

private:
    QImage m_expected;
    QRect m_inner;
};

inline std::vector<std::uint8_t> StripesFile() {
    const int width = 160, height = 100;
    std::vector<std::uint8_t> rows(StoredRowBytes(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rows[StoredRowBytes(width) * static_cast<std::size_t>(y) +
                                    static_cast<std::size_t>(x) * 3];
            p[0] = static_cast<std::uint8_t>(200 * (x / 40 % 2));
            p[1] = static_cast<std::uint8_t>(y * 2);
            p[2] = static_cast<std::uint8_t>(255 - x);
        }
    }
    return BmpWriter(width, height).Rows(rows).File();
}

}  // namespace quellix::test
