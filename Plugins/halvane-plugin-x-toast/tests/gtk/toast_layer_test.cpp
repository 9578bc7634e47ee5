// The toast layer's GTK part in a real phone-profile window under a display:
// where the boxes go in the device chrome's toast layer, their size from
// Pango, the fade's end states on the frame clock, and removal.
#include "Platform/NotificationCenter.h"
#include "Platform/ServiceRegistry.h"
#include "Platform/gtk/GlibMainDispatcher.h"
#include "Platform/gtk/GtkDeviceChrome.h"
#include "Platform/gtk/GtkHostWindow.h"
#include "ToastLayer.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <vector>

#include "GtkTestSupport.h"

namespace halvane {
namespace {

using gtk::testing::spinUntil;

std::vector<GtkWidget*> boxesIn(GtkWidget* layer) {
  std::vector<GtkWidget*> boxes;
  for (GtkWidget* child = gtk_widget_get_first_child(layer); child; child = gtk_widget_get_next_sibling(child)) {
    if (gtk_widget_has_css_class(child, "halvane-toast")) boxes.push_back(child);
  }
  return boxes;
}

Rect boundsIn(GtkWidget* widget, GtkWidget* root) {
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(widget, root, &r)) return Rect{-1, -1, -1, -1};
  return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
}

class GtkToastLayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(); }
  void SetUp() override {
    chrome_ = std::make_shared<gtk::GtkDeviceChrome>(window_, DeviceProfile::phone(), dispatcher_);
    ServiceProviders::shared().provideAll(*registry_);
    registry_->provide<DeviceChrome>(chrome_);
    toasts_ = registry_->get<ToastLayer>();
    ASSERT_TRUE(toasts_);
    window_.present();
    ASSERT_TRUE(spinUntil([&] { return gtk_widget_get_mapped(layer()) && gtk_widget_get_height(layer()) == 844; }));
  }
  void TearDown() override {
    toasts_.reset();
    registry_.reset();
    chrome_.reset();
  }

  GtkWidget* root() const { return window_.window(); }
  GtkWidget* layer() const { return static_cast<GtkWidget*>(chrome_->layerHandle(DeviceChrome::Layer::Toasts)); }

  // Shows a box and waits for its fade-in to end; answers the box's widget.
  GtkWidget* showAndWait(const ToastBox& box, int* id = nullptr) {
    bool in = false;
    const gint64 start = g_get_monotonic_time();
    const int shown = toasts_->show(box, [&] { in = true; }, nullptr);
    if (id) *id = shown;
    EXPECT_TRUE(spinUntil([&] { return in; }));
    fadeMs = (g_get_monotonic_time() - start) / 1000;
    auto boxes = boxesIn(layer());
    return boxes.empty() ? nullptr : boxes.back();
  }

  gint64 fadeMs = 0;
  NotificationCenter center_;
  gtk::GlibMainDispatcher dispatcher_;
  gtk::GtkHostWindow window_{nullptr, 390, 844, center_};
  std::shared_ptr<gtk::GtkDeviceChrome> chrome_;
  std::unique_ptr<ServiceRegistry> registry_ = std::make_unique<ServiceRegistry>();
  std::shared_ptr<ToastLayer> toasts_;
};

TEST_F(GtkToastLayerTest, BoxesGoWhereThePositionFormulasSayOnThePageBelowTheStrip) {
  // The page is the 824 below the 20-pixel strip.
  struct Case {
    const char* position;
    double shift;
    double centre(double h) const {
      return 20 + toastCenterY(position, 824, h, shift);
    }
  };
  for (const Case c : {Case{"top", 0}, Case{"center", 0}, Case{"bottom", 0}, Case{"bottom", -40}, Case{"top", 15}}) {
    ToastBox box;
    box.message = "Saved";
    box.position = c.position;
    box.addPixelsY = c.shift;
    int id = 0;
    GtkWidget* widget = showAndWait(box, &id);
    ASSERT_TRUE(widget) << c.position;
    const Rect r = boundsIn(widget, root());
    // Centred across, and the formula's centre (whole pixels).
    EXPECT_NEAR(r.x + r.width / 2, 195, 0.5) << c.position;
    EXPECT_NEAR(r.y + r.height / 2, c.centre(r.height), 1.0) << c.position << " " << c.shift;
    // One line of 13-pixel text with the 12-pixel paddings.
    EXPECT_GT(r.height, 24 + 13);
    EXPECT_LT(r.height, 24 + 13 * 2);
    toasts_->hide(id);
    ASSERT_TRUE(spinUntil([&] { return boxesIn(layer()).empty(); }));
  }
  // Bottom with the default shift: the box's bottom edge 32 above the window's.
  ToastBox bottom;
  bottom.message = "Saved";
  bottom.position = "bottom";
  const Rect r = boundsIn(showAndWait(bottom), root());
  EXPECT_NEAR(r.y + r.height, 844 - 32, 1.0);
}

TEST_F(GtkToastLayerTest, LongTextWrapsWithin80PercentAndPaddingsSurroundIt) {
  ToastBox box;
  box.message = "A rather long message that cannot possibly fit on one line of a phone screen at all";
  box.position = "center";
  box.style.horizontalPadding = 20;
  box.style.verticalPadding = 10;
  GtkWidget* widget = showAndWait(box);
  ASSERT_TRUE(widget);
  const Rect r = boundsIn(widget, root());
  EXPECT_LE(r.width, std::ceil(390 * 0.8) + 40);
  EXPECT_GT(r.width, 390 * 0.5);
  EXPECT_GT(r.height, 20 + 13 * 2);  // more than one line
  // The label sits inside the paddings.
  GtkWidget* label = gtk_widget_get_first_child(widget);
  const Rect text = boundsIn(label, root());
  EXPECT_NEAR(text.x - r.x, 20, 0.5);
  EXPECT_NEAR(text.y - r.y, 10, 0.5);
  EXPECT_NEAR(r.x + r.width - (text.x + text.width), 20, 0.5);
}

TEST_F(GtkToastLayerTest, FadesEndAtTheStylesOpacityAndHiddenBoxesAreRemoved) {
  ToastBox box;
  box.message = "fade";
  box.position = "center";
  box.style.opacity = 0.6;
  int id = 0;
  GtkWidget* widget = showAndWait(box, &id);
  ASSERT_TRUE(widget);
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(widget), 0.6);
  EXPECT_GE(fadeMs, 280);  // 0.3 s on the frame clock
  EXPECT_TRUE(gtk_widget_get_can_target(widget));

  // A second box does not disturb the first.
  ToastBox other = box;
  other.style.opacity = 1;
  int otherId = 0;
  GtkWidget* second = showAndWait(other, &otherId);
  EXPECT_EQ(boxesIn(layer()).size(), 2u);
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(second), 1.0);

  // Hidden: no more taps at once, gone after its fade-out.
  g_object_ref(widget);
  const gint64 start = g_get_monotonic_time();
  toasts_->hide(id);
  EXPECT_FALSE(gtk_widget_get_can_target(widget));
  ASSERT_TRUE(spinUntil([&] { return boxesIn(layer()).size() == 1; }));
  EXPECT_GE((g_get_monotonic_time() - start) / 1000, 280);
  EXPECT_DOUBLE_EQ(gtk_widget_get_opacity(widget), 0.0);
  EXPECT_EQ(gtk_widget_get_parent(widget), nullptr);
  g_object_unref(widget);
  EXPECT_EQ(boxesIn(layer()).front(), second);

  // Unknown ids and a second hide change nothing.
  toasts_->hide(id);
  toasts_->hide(9999);
  EXPECT_EQ(boxesIn(layer()).size(), 1u);
}

TEST_F(GtkToastLayerTest, TheToastLayerLiesAboveTheBrowserLayer) {
  ToastBox box;
  box.message = "above";
  box.position = "center";
  GtkWidget* widget = showAndWait(box);
  ASSERT_TRUE(widget);
  auto* browser = static_cast<GtkWidget*>(chrome_->layerHandle(DeviceChrome::Layer::Browser));
  // The browser layer is the toast layer's main child: every box is drawn over it.
  EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(layer())), browser);
  EXPECT_EQ(gtk_widget_get_parent(widget), layer());
}

}  // namespace
}  // namespace halvane
