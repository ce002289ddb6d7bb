// Test main for tests that need widgets or GL: one application object for
// the whole binary, prepared the way the program prepares its own. What the
// program keeps between runs goes to a config folder of the binary's own
// (XDG_CONFIG_HOME, which the programs it starts inherit), emptied before
// each test, never to the user's.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/UserSettings.h"
#include "render/CGLContext.h"
#include "seams/LeakCheck.h"
#include "support/XServerWait.h"

namespace {

class FreshSettings : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& /*test*/) override {
        QSettings(QFile::decodeName(quellix::SettingsFile().c_str()), QSettings::NativeFormat)
            .clear();
    }
};

constexpr char kFolderPrefix[] = "quellix-config-";

// A folder of its own under the temporary folder, removed at the end; a
// death test's child, started with its parent's, uses that one.
class ConfigFolder {
public:
    ConfigFolder() {
        const char* inherited = std::getenv("XDG_CONFIG_HOME");
        if (inherited &&
            std::filesystem::path(inherited).filename().string().rfind(kFolderPrefix, 0) == 0) {
            m_path = inherited;
            return;
        }
        std::string pattern =
            std::filesystem::temp_directory_path() / (std::string(kFolderPrefix) + "XXXXXX");
        if (!::mkdtemp(pattern.data())) return;
        m_path = pattern;
        m_owned = true;
    }
    ~ConfigFolder() {
        std::error_code error;
        if (m_owned) std::filesystem::remove_all(m_path, error);
    }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    bool m_owned = false;
};

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const ConfigFolder config;
    if (config.Path().empty() || ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1) != 0) {
        return EXIT_FAILURE;
    }
    CGLContext::PrepareProcess();
    std::optional<QApplication> application;
    {
        const quellix::test::XServerHold server;
        const quellix::SystemAllocationScope systemAllocations;
        application.emplace(argc, argv);
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    const int status = RUN_ALL_TESTS();
    application.reset();
    return status;
}
