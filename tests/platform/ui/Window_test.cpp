// A window's content observers: told of each change of what the window
// shows (a view's geometry, state, content, the tree itself), not of a
// setter that changes nothing, nor of views outside the window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/UITest.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

namespace plexora::platform {
namespace {

// Fixture: a 100 by 100 window holding four views, plus one observer whose callback counts
// notifications in told_. The observer is registered after the views are added, so adding them is
// not counted.
class WindowContentTest : public testing::UITest {
 protected:
  void SetUp() override {
    UITest::SetUp();
    window_->addSubview(view_);
    window_->addSubview(label_);
    window_->addSubview(image_);
    window_->addSubview(button_);
    window_->addContentObserver(observer_);
    // Each test starts from zero, whatever registering the observer may itself have reported.
    told_ = 0;
  }

  int told_ = 0;
  std::shared_ptr<Window> window_ = std::make_shared<Window>(Rect(0, 0, 100, 100));
  std::shared_ptr<View> view_ = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::shared_ptr<Label> label_ = std::make_shared<Label>(Rect(0, 20, 50, 20));
  std::shared_ptr<ImageView> image_ = std::make_shared<ImageView>(Rect(0, 50, 20, 20));
  std::shared_ptr<Button> button_ = std::make_shared<Button>();
  // The lambda captures this and only bumps told_. The fixture's pointer is the only owning
  // reference shown; the last test drops it to check that the window does not keep it alive.
  std::shared_ptr<Window::ContentObserver> observer_ = std::make_shared<Window::ContentObserver>([this] { ++told_; });
};

TEST_F(WindowContentTest, EachChangeOfWhatTheWindowShowsIsToldAndASetterThatChangesNothingIsNot) {
  const auto picture = Image::create(2, 2, 1.0, Color{0, 1, 0, 1});
  // Image and text are set before the count is reset, so the "label text" case below is a real
  // change from "Install" to "Open".
  image_->setImage(picture);
  label_->setText("Install");
  told_ = 0;
  struct Case {
    const char* change;
    std::function<void()> make;
    bool told;
  };
  // The cases run in order on shared views, and several depend on the case before: "same frame"
  // repeats the frame just set. "Background of a hidden view" runs while "hidden" still holds. "A
  // view outside the window" acts on the label that "a subview removed" has just taken out.
  const Case cases[] = {
      {"frame", [&] { view_->setFrame(Rect(1, 0, 10, 10)); }, true},
      {"same frame", [&] { view_->setFrame(Rect(1, 0, 10, 10)); }, false},
      {"bounds origin (a scroll)", [&] { view_->setBounds(Rect(0, 5, 10, 10)); }, true},
      {"centre", [&] { view_->setCenter({30, 30}); }, true},
      {"hidden", [&] { view_->setHidden(true); }, true},
      {"still hidden", [&] { view_->setHidden(true); }, false},
      {"background of a hidden view", [&] { view_->setBackgroundColor(Color{1, 0, 0, 1}); }, false},
      {"shown", [&] { view_->setHidden(false); }, true},
      {"alpha", [&] { view_->setAlpha(0.5); }, true},
      {"same alpha", [&] { view_->setAlpha(0.5); }, false},
      {"background", [&] { view_->setBackgroundColor(Color{0, 0, 1, 1}); }, true},
      {"corner radius", [&] { view_->setCornerRadius(3); }, true},
      {"border", [&] { view_->setBorderWidth(1); }, true},
      {"label text", [&] { label_->setText("Open"); }, true},
      {"same label text", [&] { label_->setText("Open"); }, false},
      {"label colour", [&] { label_->setTextColor(Color{1, 1, 1, 1}); }, true},
      {"image", [&] { image_->setImage(Image::create(2, 2, 1.0, Color{1, 0, 0, 1})); }, true},
      {"button highlighted", [&] { button_->setHighlighted(true); }, true},
      {"order of the subviews", [&] { window_->sendSubviewToBack(label_); }, true},
      {"a subview added", [&] { view_->addSubview(std::make_shared<View>(Rect(0, 0, 2, 2))); }, true},
      {"a subview removed", [&] { label_->removeFromSuperview(); }, true},
      {"a view outside the window", [&] { label_->setText("Gone"); }, false},
      {"the window's own frame", [&] { window_->setFrame(Rect(0, 0, 120, 100)); }, true},
  };
  for (const Case& c : cases) {
    told_ = 0;
    c.make();
    // told_ > 0 lets one change notify more than once; only whether any notification came is
    // compared, and the change's name labels a failure.
    EXPECT_EQ(told_ > 0, c.told) << c.change;
  }
}

TEST_F(WindowContentTest, AnObserverWhoseOwnerLetItGoIsNotCalled) {
  observer_.reset();
  view_->setFrame(Rect(5, 5, 10, 10));
  // After the reset, nothing outside the window holds the observer, so the frame change must reach
  // no callback.
  EXPECT_EQ(told_, 0);
}

}  // namespace
}  // namespace plexora::platform
