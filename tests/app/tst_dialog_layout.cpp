// Dialog templates laid out from dialog units: the mapping itself, and the
// main dialog and About box as built from their templates.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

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

// The pixel rectangle of a dialog-unit rectangle, worked out independently of
// the layer: each edge scaled and rounded on its own.
PixelRect Expected(const DluRect& r, int cx, int cy) {
    auto h = [cx](int v) { return static_cast<int>((2LL * v * cx + 4) / 8); };
    auto v = [cy](int value) { return static_cast<int>((2LL * value * cy + 8) / 16); };
    return {h(r.x), v(r.y), h(r.x + r.cx) - h(r.x), v(r.y + r.cy) - v(r.y)};
}

void ExpectLaidOutFromTemplate(CDialog& dialog) {
    QWidget* window = dialog.GetSafeHwnd();
    const QFontMetrics metrics(window->font());
    const int cx = (metrics.horizontalAdvance(
                        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                        26 +
                    1) /
                   2;
    const int cy = metrics.height();
    ASSERT_GT(cx, 0);

    const DialogTemplate& t = dialog.Template();
    const PixelRect client = Expected(t.rect, cx, cy);
    EXPECT_EQ(window->size(), QSize(client.width, client.height));
    // Fixed size: nothing to drag, no maximise.
    EXPECT_EQ(window->minimumSize(), window->size());
    EXPECT_EQ(window->maximumSize(), window->size());
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_EQ(window->windowTitle().toStdString(), std::string(t.caption));

    const auto children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), static_cast<qsizetype>(t.controls.size()));
    for (std::size_t i = 0; i < t.controls.size(); ++i) {
        const ControlTemplate& control = t.controls[i];
        QWidget* widget = children[static_cast<qsizetype>(i)];
        SCOPED_TRACE("control " + std::to_string(control.id) + " " + std::string(control.text));
        if (control.kind == ControlKind::Icon) {
            EXPECT_EQ(widget->pos(),
                      QPoint(Expected(control.rect, cx, cy).x, Expected(control.rect, cx, cy).y));
            continue;
        }
        const PixelRect r = Expected(control.rect, cx, cy);
        EXPECT_EQ(widget->geometry(), QRect(r.x, r.y, r.width, r.height));
        if (control.id != kStaticId) {
            EXPECT_EQ(dialog.GetDlgItem(control.id)->GetSafeHwnd(), widget);
        }
    }
}

TEST(MainDialogTemplate, ControlsAreWhereTheTemplatePutsThem) {
    CDialog dialog(MainDialogTemplate());
    dialog.Create();
    ExpectLaidOutFromTemplate(dialog);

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

TEST(AboutDialogTemplate, ControlsAreWhereTheTemplatePutsThem) {
    CDialog dialog(AboutDialogTemplate());
    dialog.Create();
    ExpectLaidOutFromTemplate(dialog);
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
