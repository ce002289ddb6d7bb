// The floor of the start-up benchmark: the least a Qt program needs to show
// a first GL frame, a QOpenGLWidget that clears its view to one colour,
// shown as a window of the size given.
//
//   floor_clearing_view WIDTH HEIGHT
#include <QApplication>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <cstdlib>

namespace {

class ClearingView final : public QOpenGLWidget {
protected:
    void paintGL() override {
        QOpenGLFunctions* gl = context()->functions();
        // (51, 102, 153), what the benchmark looks for.
        gl->glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    QApplication application(argc, argv);
    ClearingView view;
    view.resize(std::atoi(argv[1]), std::atoi(argv[2]));
    view.show();
    return application.exec();
}
