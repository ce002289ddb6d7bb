// Helpers for driving the real program from outside: start it, find its
// windows, press keys (xdotool), take screenshots (ImageMagick's import) and
// compare what the view shows with the CPU model.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <optional>
#include <string>

#include "app/DialogTemplates.h"
#include "image/BmpLoader.h"
#include "platform/DialogUnits.h"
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

inline void Pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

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

    // Waits for a visible window named exactly `name`; its id or empty.
    static std::string WaitForWindow(const std::string& name, int seconds = 20) {
        for (int i = 0; i < seconds * 10; ++i) {
            const ShellResult r = Shell("xdotool search --onlyvisible --name '^" + name +
                                        "$' 2>/dev/null | head -n 1");
            if (!r.out.empty()) return r.out;
            Pause(100);
        }
        return {};
    }

    static bool WindowGone(const std::string& name, int seconds = 10) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (Shell("xdotool search --onlyvisible --name '^" + name + "$' 2>/dev/null")
                    .out.empty())
                return true;
            Pause(100);
        }
        return false;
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

    static void Keys(const std::string& window, const std::string& keys) {
        Shell("xdotool windowfocus --sync " + window + " && xdotool key --delay 40 " + keys);
        Pause(700);
    }

    std::optional<int> WaitForExit(int ms = 10000) {
        if (!m_process.waitForFinished(ms)) return std::nullopt;
        if (m_process.exitStatus() != QProcess::NormalExit) return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
};

inline QImage Screenshot(const std::string& name) {
    const std::string path = QDir::current()
                                 .absoluteFilePath(QString::fromStdString("e2e-" + name + ".png"))
                                 .toStdString();
    EXPECT_EQ(Shell("import -window root '" + path + "'").status, 0);
    return QImage(QString::fromStdString(path)).convertToFormat(QImage::Format_RGB32);
}

// Where the view lies on the screen, in device pixels, for a window at `window`.
inline QRect ViewOnScreen(const Geometry& window, double scale) {
    const DialogTemplate& t = MainDialogTemplate();
    const BaseUnits units = BaseUnitsOf(DialogFont(t));
    const PixelRect view = MapDialogRect(t.controls[1].rect, units);
    return QRect(window.x + qRound(view.x * scale), window.y + qRound(view.y * scale),
                 qRound(view.width * scale), qRound(view.height * scale));
}

// How far the view on the screen is from the undisplaced picture. A margin
// of two pixels is left out, where rounding of the view's edges may differ.
inline FrameDifference FromUndisplaced(const QImage& screen, const QRect& view,
                                       const TextureImage& picture) {
    const QImage expected = ReferenceFrame(picture, TextureImage{}, view.width(), view.height());
    const QRect inner(2, 2, view.width() - 4, view.height() - 4);
    return CompareFrames(screen.copy(view).copy(inner), expected.copy(inner), 8);
}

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
