// Dialog templates laid out from dialog units: the mapping itself, and the
// main dialog and About box as built from their templates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <span>
#include <string>

#include "app/DialogTemplates.h"
#include "app/resource.h"
#include "platform/Dialog.h"
#include "platform/DialogUnits.h"

namespace quellix {
namespace {

struct MappingCase {
    DluRect dlu;
    BaseUnits units;
    PixelRect pixels;
};

TEST(MapDialogRect, ScalesEdgesByBaseUnitsAndRoundsHalvesUp) {
    // The classic 8-point dialog font has base units 6 x 13.
    const MappingCase cases[] = {
        {{0, 0, 540, 317}, {6, 13}, {0, 0, 810, 515}},
        {{483, 296, 50, 14}, {6, 13}, {725, 481, 75, 23}},  // 724.5 rounds up; right 799.5 -> 800
        {{7, 7, 526, 285}, {6, 13}, {11, 11, 789, 464}},    // bottom 474.5 -> 475
        {{58, 299, 360, 11}, {7, 16}, {102, 598, 630, 22}},
        {{0, 0, 1, 1}, {1, 1}, {0, 0, 0, 0}},  // a quarter pixel is nothing
        {{0, 0, 2, 4}, {1, 1}, {0, 0, 1, 1}},  // half a pixel rounds up
    };
    for (const MappingCase& c : cases) {
        EXPECT_EQ(MapDialogRect(c.dlu, c.units), c.pixels)
            << c.dlu.x << "," << c.dlu.y << " " << c.dlu.cx << "x" << c.dlu.cy;
    }
}

// The dialogs are laid out in a face whose metrics are known, so that the
// rectangles below are worked out by hand and not by a second copy of the
// layout code. DejaVu Sans comes with fontconfig on Debian (fonts-dejavu-core).
// At 96 dots per inch its 52 Latin letters take these widths and its lines
// these heights; on a machine that renders it otherwise the tables do not
// apply, and the tests stop at that precondition.
constexpr char kKnownFace[] = "DejaVu Sans";
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

struct KnownFont {
    const char* face;
    int points;
    int lettersWidth;  // of the 52 letters, in pixels
    int lineHeight;
};

// Fails fatally unless the face renders here as `known` says (callers wrap it
// in ASSERT_NO_FATAL_FAILURE).
void RequireRendersAsKnown(const KnownFont& known) {
    QFont font(QString::fromLatin1(known.face));
    font.setPointSize(known.points);
    ASSERT_EQ(QFontInfo(font).family().toStdString(), known.face)
        << "face not installed (fonts-dejavu-core)";
    const QFontMetrics metrics(font);
    ASSERT_EQ(metrics.horizontalAdvance(QString::fromLatin1(kLetters)), known.lettersWidth)
        << known.face << " " << known.points << " pt renders otherwise here (dpi, hinting)";
    ASSERT_EQ(metrics.height(), known.lineHeight)
        << known.face << " " << known.points << " pt renders otherwise here (dpi, hinting)";
}

TEST(BaseUnitsOf, AreTheMeanLetterWidthRoundedAndTheLineHeight) {
    struct Case {
        KnownFont font;
        BaseUnits units;
    };
    // clang-format off
    const Case cases[] = {
        {{"DejaVu Sans", 8, 353, 13}, {7, 13}},   // mean 6.79: rounds up, not down
        {{"DejaVu Sans", 9, 385, 14}, {7, 14}},   // mean 7.40: rounds down, not up
        {{"DejaVu Serif", 9, 409, 14}, {8, 14}},  // mean 7.87
        {{"DejaVu Sans", 10, 417, 15}, {8, 15}},  // mean 8.02
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.font.face) + " " + std::to_string(c.font.points));
        ASSERT_NO_FATAL_FAILURE(RequireRendersAsKnown(c.font));
        QFont font(QString::fromLatin1(c.font.face));
        font.setPointSize(c.font.points);
        const BaseUnits units = BaseUnitsOf(font);
        EXPECT_EQ(units.cx, c.units.cx);
        EXPECT_EQ(units.cy, c.units.cy);
    }
}

// Both templates ask for 8 points; in the known face that is base units 7 x 13.
constexpr KnownFont kTemplateFont{kKnownFace, 8, 353, 13};

// Where each control of a dialog lands, in template order.
struct LaidOutControl {
    int id;
    QRect geometry;
};

// Dialogs made with the known face as the desktop's UI face.
class KnownFontLayout : public ::testing::Test {
protected:
    void SetUp() override {
        m_desktopFont = QApplication::font();
        QApplication::setFont(QFont(QString::fromLatin1(kKnownFace), 9));
        ASSERT_NO_FATAL_FAILURE(RequireRendersAsKnown(kTemplateFont));
    }
    void TearDown() override { QApplication::setFont(m_desktopFont); }

    // The window at `client` and its controls where `controls` says, in template order.
    static void ExpectLaidOut(CDialog& dialog, QSize client,
                              std::span<const LaidOutControl> controls) {
        QWidget* window = dialog.GetSafeHwnd();
        EXPECT_EQ(QFontInfo(window->font()).family().toStdString(), kKnownFace);
        EXPECT_EQ(window->font().pointSize(), 8);
        EXPECT_EQ(dialog.GetBaseUnits().cx, 7);
        EXPECT_EQ(dialog.GetBaseUnits().cy, 13);

        EXPECT_EQ(window->size(), client);
        const Qt::WindowFlags flags = window->windowFlags();
        EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
        EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
        EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
        EXPECT_EQ(window->windowTitle().toStdString(), std::string(dialog.Template().caption));

        const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        ASSERT_EQ(children.size(), static_cast<qsizetype>(controls.size()));
        for (std::size_t i = 0; i < controls.size(); ++i) {
            QWidget* widget = children[static_cast<qsizetype>(i)];
            SCOPED_TRACE("control " + std::to_string(i) + " (id " + std::to_string(controls[i].id) +
                         ")");
            EXPECT_EQ(widget->geometry(), controls[i].geometry);
            if (controls[i].id != kStaticId) {
                ASSERT_NE(dialog.GetDlgItem(controls[i].id), nullptr);
                EXPECT_EQ(dialog.GetDlgItem(controls[i].id)->GetSafeHwnd(), widget);
            }
        }
    }

private:
    QFont m_desktopFont;
};

TEST_F(KnownFontLayout, MainDialogControlsAreWhereTheTemplatePutsThem) {
    // Horizontal edges at x * 7 / 4, vertical ones at y * 13 / 8, halves rounded up.
    // clang-format off
    const LaidOutControl controls[] = {
        {IDOK,             QRect(845, 481,  88,  23)},  // 845.25..932.75, 481..503.75
        {IDC_VIEW,         QRect( 12,  11, 921, 464)},  // 12.25..932.75, 11.375..474.5
        {IDC_NOISE_SLIDER, QRect(102, 486, 630,  18)},  // 101.5..731.5, 485.875..503.75
        {kStaticId,        QRect( 30, 486,  65,  13)},  // 29.75..94.5, 485.875..498.875
        {IDC_NOISE_LABEL,  QRect(751, 486,  89,  19)},  // 750.75..840, 485.875..505.375
    };
    // clang-format on
    CDialog dialog(MainDialogTemplate());
    dialog.Create();
    ExpectLaidOut(dialog, QSize(945, 515), controls);  // 540 x 317 units
    // It can be dragged larger without bound and maximised, and smaller down
    // to 320 x 200 units.
    QWidget* window = dialog.GetSafeHwnd();
    EXPECT_EQ(window->minimumSize(), QSize(560, 325));
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);

    auto* button = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK)->GetSafeHwnd());
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Load BMP");
    EXPECT_TRUE(button->isDefault());
    auto* slider = qobject_cast<QSlider*>(dialog.GetDlgItem(IDC_NOISE_SLIDER)->GetSafeHwnd());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->orientation(), Qt::Horizontal);
    EXPECT_EQ(slider->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(dialog.GetDlgItem(IDC_NOISE_LABEL)->GetWindowText(), "Noise:");
    EXPECT_EQ(dialog.GetDlgItem(IDC_VIEW)->GetWindowText(), "");
    // Tab stops: the button and the slider; the statics never take the keyboard.
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(slider->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(dialog.GetDlgItem(IDC_VIEW)->GetSafeHwnd()->focusPolicy(), Qt::NoFocus);
}

// The main dialog shown and resized to `client` (the window manager, or its
// absence, takes the request; false if the window never got a new size).
bool ResizeShown(CDialog& dialog, QSize client) {
    QWidget* window = dialog.GetSafeHwnd();
    window->resize(client);
    return QTest::qWaitFor(
        [&] { return window->size() == client.expandedTo(window->minimumSize()); });
}

TEST_F(KnownFontLayout, MainDialogControlsFollowAResizeFromWhereTheTemplatePutsThem) {
    struct Case {
        QSize asked;
        QSize client;
        LaidOutControl controls[5];
    };
    // The view takes what the window gains or loses; the bottom row keeps
    // its distance to the bottom, Load BMP and the level label to the right,
    // the caption to the left, and the slider takes the width between.
    // clang-format off
    const Case cases[] = {
        {{1400, 900}, {1400, 900}, {              // 455 wider, 385 taller
            {IDOK,             QRect(1300, 866,   88,  23)},
            {IDC_VIEW,         QRect(  12,  11, 1376, 849)},
            {IDC_NOISE_SLIDER, QRect( 102, 871, 1085,  18)},
            {kStaticId,        QRect(  30, 871,   65,  13)},
            {IDC_NOISE_LABEL,  QRect(1206, 871,   89,  19)}}},
        {{560, 325}, {560, 325}, {                // the smallest: 385 narrower, 190 lower
            {IDOK,             QRect( 460, 291,   88,  23)},
            {IDC_VIEW,         QRect(  12,  11,  536, 274)},
            {IDC_NOISE_SLIDER, QRect( 102, 296,  245,  18)},
            {kStaticId,        QRect(  30, 296,   65,  13)},
            {IDC_NOISE_LABEL,  QRect( 366, 296,   89,  19)}}},
        {{300, 200}, {560, 325}, {                // no smaller than that
            {IDOK,             QRect( 460, 291,   88,  23)},
            {IDC_VIEW,         QRect(  12,  11,  536, 274)},
            {IDC_NOISE_SLIDER, QRect( 102, 296,  245,  18)},
            {kStaticId,        QRect(  30, 296,   65,  13)},
            {IDC_NOISE_LABEL,  QRect( 366, 296,   89,  19)}}},
        {{945, 515}, {945, 515}, {                // back: where the template puts them
            {IDOK,             QRect( 845, 481,   88,  23)},
            {IDC_VIEW,         QRect(  12,  11,  921, 464)},
            {IDC_NOISE_SLIDER, QRect( 102, 486,  630,  18)},
            {kStaticId,        QRect(  30, 486,   65,  13)},
            {IDC_NOISE_LABEL,  QRect( 751, 486,   89,  19)}}},
    };
    // clang-format on
    CDialog dialog(MainDialogTemplate());
    dialog.Create();
    dialog.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.GetSafeHwnd()));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.width()) + " x " + std::to_string(c.asked.height()));
        ASSERT_TRUE(ResizeShown(dialog, c.asked));
        ExpectLaidOut(dialog, c.client, c.controls);
    }
}

TEST_F(KnownFontLayout, MainDialogAtItsSmallestFitsA1024x600ScreenWithEveryControlWhole) {
    CDialog dialog(MainDialogTemplate());
    dialog.Create();
    dialog.ShowWindow();
    QWidget* window = dialog.GetSafeHwnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(ResizeShown(dialog, QSize(1, 1)));
    // Room for a title bar and borders (10 x 40 pixels, what Qt allows for
    // a frame it cannot see) and a panel of 48 pixels.
    const QSize smallest = window->size();
    EXPECT_LE(smallest.width() + 10, 1024);
    EXPECT_LE(smallest.height() + 40 + 48, 600);

    const auto controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), 5);
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QRect r = controls[i]->geometry();
        SCOPED_TRACE("control " + std::to_string(i));
        EXPECT_TRUE(window->rect().contains(r))
            << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            EXPECT_FALSE(r.intersects(controls[j]->geometry())) << "overlaps control " << j;
        }
    }
    // The slider and the view keep room to be used.
    EXPECT_GE(dialog.GetDlgItem(IDC_NOISE_SLIDER)->GetSafeHwnd()->width(), 200);
    EXPECT_GE(dialog.GetDlgItem(IDC_VIEW)->GetSafeHwnd()->height(), 250);
}

// The window starts at the dialog's own size where the screen's available
// area holds it with a frame (10 x 40 pixels until the window manager says),
// and otherwise at the largest size that does. Run on the test's screen and
// again on a 1366 x 768 one at scale 1.5, which is too small for the dialog
// (QUELLIX_SCREEN_TOO_SMALL says the run expects that).
TEST_F(KnownFontLayout, MainDialogStartsAtItsOwnSizeOrTheLargestTheScreenHolds) {
    CDialog dialog(MainDialogTemplate());
    dialog.Create();
    QWidget* window = dialog.GetSafeHwnd();
    const QSize own(945, 515);
    const QSize room = window->screen()->availableGeometry().size().shrunkBy({5, 35, 5, 5});
    const bool tooSmall = !(own.width() <= room.width() && own.height() <= room.height());
    if (qEnvironmentVariableIsSet("QUELLIX_SCREEN_TOO_SMALL")) {
        ASSERT_TRUE(tooSmall) << "the screen holds the dialog: this run shows nothing";
    }
    EXPECT_EQ(window->size(), tooSmall ? own.boundedTo(room) : own);
    dialog.ShowWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()))
        << "the window reaches past the screen";
    // However it started, the controls are laid out for that size.
    const QWidget* button = dialog.GetDlgItem(IDOK)->GetSafeHwnd();
    EXPECT_EQ(window->width() - button->geometry().right(), 945 - 932);
    EXPECT_EQ(window->height() - button->geometry().bottom(), 515 - 503);
}

TEST_F(KnownFontLayout, AboutBoxControlsAreWhereTheTemplatePutsThem) {
    // The icon keeps its own size at the template's corner.
    const int icon = GetSystemMetrics(SM_CXICON);
    // clang-format off
    const LaidOutControl controls[] = {
        {kStaticId, QRect( 25, 23, icon, icon)},  // 24.5, 22.75
        {kStaticId, QRect( 74, 23,  199,   13)},  // 73.5..273, 22.75..35.75
        {kStaticId, QRect( 74, 42,  199,   13)},  // 73.5..273, 42.25..55.25
        {IDOK,      QRect(198, 67,   87,   22)},  // 197.75..285.25, 66.625..89.375
        {kStaticId, QRect( 30, 76,  133,   13)},  // 29.75..162.75, 76.375..89.375
    };
    // clang-format on
    CDialog dialog(AboutDialogTemplate());
    dialog.Create();
    ExpectLaidOut(dialog, QSize(298, 101), controls);  // 170 x 62 units
    // Fixed size: nothing to drag, no maximise.
    QWidget* window = dialog.GetSafeHwnd();
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    const auto labels = dialog.GetSafeHwnd()->findChildren<QLabel*>();
    QStringList texts;
    for (QLabel* label : labels) texts << label->text();
    EXPECT_TRUE(texts.contains("Quellix, Version 1.0"));
    auto* ok = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK)->GetSafeHwnd());
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
}

}  // namespace
}  // namespace quellix
