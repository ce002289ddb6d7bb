// The floor of the key-to-pixels benchmark: the least a Qt program needs to
// show a picture displaced by the program's pattern after each key press. A
// QOpenGLWidget clears to the window's colour and draws one quad, fitted in
// the picture's proportions as the program's view fits it, through the
// program's fragment shader (resources/distortion.frag) from a picture
// texture and a displacement texture of the picture's size. Page Up and Page Down move the level by
// 20 (from 50, as the program starts); each press fills the pattern at the new level with
// NoiseRowFiller into the texture's storage and asks for one repaint. The rows go through a buffer
// of 256 KiB kept for the run, which stays in the cache between the filler writing it and the
// driver copying it, as the program's own rebuild does: through one whole-pattern buffer this floor
// took 20 to 24 ms a step at 4096 x 4096, more than the program.
//
//   floor_displacement_view FILE.bmp VIEW_WIDTH VIEW_HEIGHT
#include <QApplication>
#include <QKeyEvent>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLWidget>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

#include "image/BmpLoader.h"
#include "noise/NoisePattern.h"
#include "render/PictureFit.h"
#include "resources/ResourceIds.h"
#include "resources/Resources.h"

namespace {

constexpr int kStartLevel = 50;
constexpr std::size_t kBandBytes = 256 * 1024;

class DisplacementView final : public QOpenGLWidget, private QOpenGLFunctions {
public:
    DisplacementView(std::int32_t width, std::int32_t height, quellix::PixelBuffer pixels)
        : m_width(width), m_height(height), m_pixels(std::move(pixels)) {
        setFocusPolicy(Qt::StrongFocus);
        m_table.resize(quellix::RandomTableSize(width, height));
        std::srand(1);
        quellix::DrawRandomTable(m_table);
        quellix::FillGradients(m_gradients);
        m_bandRows = std::clamp<std::int32_t>(
            static_cast<std::int32_t>(kBandBytes / (quellix::kNoiseBytesPerTexel * width)), 1,
            height);
        m_band.resize(quellix::kNoiseBytesPerTexel * static_cast<std::size_t>(width) * m_bandRows);
    }

    ~DisplacementView() override {
        makeCurrent();
        glDeleteTextures(2, m_textures);
        m_program.reset();
        doneCurrent();
    }

protected:
    void initializeGL() override {
        initializeOpenGLFunctions();
        const auto text = quellix::FindResource(IDR_SHADER, quellix::kDataResource);
        m_program = std::make_unique<QOpenGLShaderProgram>();
        m_program->addShaderFromSourceCode(QOpenGLShader::Fragment,
                                           QByteArray(reinterpret_cast<const char*>(text->data()),
                                                      static_cast<int>(text->size())));
        m_program->link();
        glGenTextures(2, m_textures);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, m_textures[0]);
        SetFilter();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);  // BMP rows are padded to 4 bytes
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, m_width, m_height, 0, GL_BGR, GL_UNSIGNED_BYTE,
                     m_pixels.get());
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, m_textures[1]);
        SetFilter();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_width, m_height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        WritePattern();
    }

    void paintGL() override {
        // As the program's frame: the window's colour over the whole view,
        // the picture fitted into it in its own proportions.
        const QColor window = palette().window().color();
        glClearColor(window.redF(), window.greenF(), window.blueF(), 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const auto targetWidth = static_cast<std::int32_t>(width() * devicePixelRatioF());
        const auto targetHeight = static_cast<std::int32_t>(height() * devicePixelRatioF());
        const quellix::FittedRect fit =
            quellix::FitPicture(m_width, m_height, targetWidth, targetHeight);
        glViewport(fit.x, targetHeight - fit.y - fit.height, fit.width, fit.height);
        m_program->bind();
        m_program->setUniformValue("ImageTexture", 1);
        m_program->setUniformValue("NoiseTexture", 2);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int step = event->key() == Qt::Key_PageUp     ? 20
                         : event->key() == Qt::Key_PageDown ? -20
                                                            : 0;
        const int level = std::clamp(m_level + step, 0, 100);
        if (level == m_level) return QOpenGLWidget::keyPressEvent(event);
        m_level = level;
        makeCurrent();
        WritePattern();
        doneCurrent();
        update();
    }

private:
    void SetFilter() {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    // The pattern at the current level into the displacement texture's storage.
    void WritePattern() {
        const quellix::NoiseRowFiller filler(m_width, m_height, m_table, m_gradients, m_level);
        glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, m_textures[1]);
        for (std::int32_t row = 0; row < m_height; row += m_bandRows) {
            const std::int32_t rows = std::min(m_bandRows, m_height - row);
            const std::span<std::uint8_t> band(
                m_band.data(),
                quellix::kNoiseBytesPerTexel * static_cast<std::size_t>(m_width) * rows);
            filler.FillRows(band, row, rows);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, m_width, rows, GL_RGBA, GL_UNSIGNED_BYTE,
                            band.data());
        }
    }

    std::int32_t m_width;
    std::int32_t m_height;
    quellix::PixelBuffer m_pixels;
    std::vector<std::int32_t> m_table;
    quellix::GradientTable m_gradients{};
    std::int32_t m_bandRows = 1;
    std::vector<std::uint8_t> m_band;
    int m_level = kStartLevel;
    std::unique_ptr<QOpenGLShaderProgram> m_program;
    GLuint m_textures[2] = {};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    QApplication application(argc, argv);
    std::int32_t width = 0;
    std::int32_t height = 0;
    quellix::PixelBuffer pixels;
    if (!LoadBmpFile(argv[1], width, height, pixels)) return 1;
    DisplacementView view(width, height, std::move(pixels));
    view.resize(std::atoi(argv[2]), std::atoi(argv[3]));
    view.show();
    return application.exec();
}
