#include "platform/media/GStreamerEditPlayback.h"

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/media/GStreamerPipeline.h"

namespace plexora::platform {
namespace {

constexpr auto kEditsReadWithin = std::chrono::seconds(30);

// A file's demuxer, pulling its input, watched for its edits; and, in
// playbin's place, an element that refuses every seek (a sink with
// nothing upstream of it).
class GStreamerEditPlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensureGStreamer());
    refusing_ = GST_ELEMENT(gst_object_ref_sink(gst_element_factory_make("fakesink", nullptr)));
    edits_ = std::make_unique<GStreamerEditPlayback>(refusing_, [](std::int64_t, const char*) {});
    const std::string path = std::string(PLEXORA_TEST_MEDIA_DIR) + "/numbered_source.mp4";
    pipeline_ = gst_pipeline_new(nullptr);
    GstElement* source = gst_element_factory_make("filesrc", nullptr);
    GstElement* demuxer = gst_element_factory_make("qtdemux", nullptr);
    g_object_set(source, "location", path.c_str(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline_), source, demuxer, nullptr);
    ASSERT_TRUE(gst_element_link(source, demuxer));
    edits_->watch(demuxer);
    gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    const auto deadline = std::chrono::steady_clock::now() + kEditsReadWithin;
    while (!edits_->playsEdits() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(edits_->playsEdits());
  }

  void TearDown() override {
    if (pipeline_ != nullptr) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);
      gst_object_unref(pipeline_);
    }
    edits_.reset();
    if (refusing_ != nullptr) gst_object_unref(refusing_);
  }

  GstElement* refusing_ = nullptr;
  GstElement* pipeline_ = nullptr;
  std::unique_ptr<GStreamerEditPlayback> edits_;
};

// The clip's one edit is played from the demuxer's own start: a refused
// seek leaves its step playing, where the running time tells the
// presentation's time from its start.
TEST_F(GStreamerEditPlaybackTest, ARefusedSeekLeavesTheEditsWhereTheyStood) {
  ASSERT_TRUE(edits_->positionsByRunningTime());
  ASSERT_EQ(edits_->position(500000000)->seconds(), 0.5);
  EXPECT_FALSE(edits_->seek(2000000000, 1.0));
  ASSERT_TRUE(edits_->positionsByRunningTime());
  EXPECT_EQ(edits_->position(500000000)->seconds(), 0.5);
  EXPECT_TRUE(edits_->framesStandWhereTheEditPutsThem());
}

}  // namespace
}  // namespace plexora::platform
