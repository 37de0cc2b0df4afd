/*
 * Decodes the first video stream of a media file with libav and returns each picture as an NV12
 * pixel buffer with its presentation time. create opens the file and probes its streams, and
 * startReading picks the stream and opens a decoder. copyNextSampleBuffer is then called until it
 * returns nothing; each call feeds packets to the decoder until it gives a picture. status_ goes
 * from unknown to reading, then to completed, failed or cancelled, and once reading has stopped
 * every call returns nothing.
 */
#include "platform/media/AssetReader.h"

#include <mutex>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/media/LibavCalls.h"

namespace plexora::platform {

namespace {

// The details name the step that failed and the file. The code is a negative libav status or one
// of the reader's own codes.
Error readerError(int64_t code, const std::string& what, const std::string& path) {
  Dictionary details;
  details.set("operation", Value(what));
  details.set("path", Value(path));
  return Error(kAssetReaderErrorDomain, code, std::move(details));
}

}  // namespace

struct AssetReader::Impl {
  std::string path;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* scaler = nullptr;
  int streamIndex = -1;
  bool inputEnded = false;

  // Also runs when setup stopped partway, so some members may still be null. They are freed in the
  // reverse order of their creation.
  ~Impl() {
    libav::sws_freeContext(scaler);
    libav::av_frame_free(&frame);
    libav::av_packet_free(&packet);
    libav::avcodec_free_context(&codec);
    libav::avformat_close_input(&format);
  }
};

std::unique_ptr<AssetReader> AssetReader::create(const std::string& path, std::optional<Error>* error) {
  // Damaged files are reported through statuses; libav's own diagnostics
  // would only clutter the host's stderr.
  static std::once_flag quietLogs;
  std::call_once(quietLogs, [] { libav::av_log_set_level(AV_LOG_QUIET); });
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  // Probing may read into the file to learn codecs and sizes the header leaves out. Both steps
  // must succeed before a reader exists, and a failure is reported through error when one is
  // given.
  int status = libav::avformat_open_input(&impl->format, path.c_str(), nullptr, nullptr);
  if (status >= 0) status = libav::avformat_find_stream_info(impl->format, nullptr);
  if (status < 0) {
    if (error != nullptr) *error = readerError(status, "open", path);
    return nullptr;
  }
  return std::unique_ptr<AssetReader>(new AssetReader(std::move(impl)));
}

AssetReader::AssetReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

AssetReader::~AssetReader() = default;

size_t AssetReader::videoTrackCount() const {
  size_t count = 0;
  for (unsigned i = 0; i < impl_->format->nb_streams; ++i) {
    if (impl_->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++count;
  }
  return count;
}

void AssetReader::fail(int64_t code, const std::string& what) {
  status_ = AssetReaderStatus::kFailed;
  error_ = readerError(code, what, impl_->path);
}

bool AssetReader::startReading() {
  if (status_ != AssetReaderStatus::kUnknown) {
    fail(kAssetReaderErrorInvalidState, "startReading");
    return false;
  }
  // The first video stream wins; the loop ends once streamIndex is set.
  for (unsigned i = 0; i < impl_->format->nb_streams && impl_->streamIndex < 0; ++i) {
    if (impl_->format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) impl_->streamIndex = static_cast<int>(i);
  }
  if (impl_->streamIndex < 0) {
    fail(kAssetReaderErrorInvalidState, "startReading");
    return false;
  }
  const AVCodecParameters* parameters = impl_->format->streams[impl_->streamIndex]->codecpar;
  const AVCodec* decoder = libav::avcodec_find_decoder(parameters->codec_id);
  if (decoder == nullptr) {
    fail(kAssetReaderErrorUnsupportedCodec, "startReading");
    return false;
  }
  impl_->codec = libav::avcodec_alloc_context3(decoder);
  impl_->packet = libav::av_packet_alloc();
  impl_->frame = libav::av_frame_alloc();
  if (impl_->codec == nullptr || impl_->packet == nullptr || impl_->frame == nullptr) {
    fail(AVERROR(ENOMEM), "startReading");
    return false;
  }
  // This status is checked only after the flags are set. avcodec_open2 runs only when the copy
  // succeeded.
  int status = libav::avcodec_parameters_to_context(impl_->codec, parameters);
  impl_->codec->thread_count = 1;
  // The picture the stream crops to, to the column: libavcodec otherwise
  // moves a crop at the left to an aligned column and leaves the columns
  // before it in the picture. The picture is converted anyway, so an
  // unaligned start costs nothing.
  impl_->codec->flags |= AV_CODEC_FLAG_UNALIGNED;
  if (status >= 0) status = libav::avcodec_open2(impl_->codec, decoder, nullptr);
  if (status < 0) {
    fail(status, "startReading");
    return false;
  }
  status_ = AssetReaderStatus::kReading;
  return true;
}

bool AssetReader::decodeNextPicture() {
  for (;;) {
    // Each pass first drops the previous picture and then asks the decoder. A packet is read and
    // sent only when the decoder wants input (EAGAIN).
    libav::av_frame_unref(impl_->frame);
    int status = libav::avcodec_receive_frame(impl_->codec, impl_->frame);
    if (status == 0) return true;
    if (status == AVERROR_EOF) {
      status_ = AssetReaderStatus::kCompleted;
      return false;
    }
    if (status != AVERROR(EAGAIN)) {
      fail(status, "decode");
      return false;
    }
    if (impl_->inputEnded) {
      // A drained decoder that still asks for input has nothing more.
      status_ = AssetReaderStatus::kCompleted;
      return false;
    }
    status = libav::av_read_frame(impl_->format, impl_->packet);
    // At end of file, a null packet makes the decoder drain. It then returns its buffered
    // pictures, followed by AVERROR_EOF, which marks completion.
    if (status == AVERROR_EOF) {
      impl_->inputEnded = true;
      status = libav::avcodec_send_packet(impl_->codec, nullptr);
    } else if (status >= 0) {
      // Packets of other streams are dropped. Every packet read is released, so the next
      // av_read_frame can refill it.
      if (impl_->packet->stream_index == impl_->streamIndex) {
        status = libav::avcodec_send_packet(impl_->codec, impl_->packet);
      }
      libav::av_packet_unref(impl_->packet);
    }
    if (status < 0) {
      fail(status, "read");
      return false;
    }
  }
}

std::optional<DecodedVideoSample> AssetReader::convertPicture() {
  const AVFrame& frame = *impl_->frame;
  auto image = PixelBuffer::createNV12(static_cast<size_t>(frame.width), static_cast<size_t>(frame.height));
  // Same size, so the point sampler only copies luma and interleaves chroma.
  impl_->scaler =
      libav::sws_getCachedContext(impl_->scaler, frame.width, frame.height, static_cast<AVPixelFormat>(frame.format),
                           frame.width, frame.height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  if (!image || impl_->scaler == nullptr) {
    fail(kAssetReaderErrorUnsupportedCodec, "convert");
    return std::nullopt;
  }
  image->lockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  // NV12 has two planes, luma and interleaved chroma, so the last two pointers and strides stay
  // empty.
  uint8_t* planes[4] = {image->baseAddressOfPlane(0), image->baseAddressOfPlane(1), nullptr, nullptr};
  const int strides[4] = {static_cast<int>(image->bytesPerRowOfPlane(0)),
                          static_cast<int>(image->bytesPerRowOfPlane(1)), 0, 0};
  const int rows = libav::sws_scale(impl_->scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
  image->unlockBaseAddress(PixelBuffer::LockFlags::kReadWrite);
  if (rows != frame.height) {
    fail(kAssetReaderErrorUnsupportedCodec, "convert");
    return std::nullopt;
  }
  // Only pictures tagged BT.709 get the 709 matrix; every other value, unspecified included, is
  // marked BT.601.
  image->setAttachment(kPixelBufferYCbCrMatrixKey, Value(frame.colorspace == AVCOL_SPC_BT709
                                                             ? kPixelBufferYCbCrMatrixITU_R_709_2
                                                             : kPixelBufferYCbCrMatrixITU_R_601_4));
  const AVRational timeBase = impl_->format->streams[impl_->streamIndex]->time_base;
  // For example, a timestamp of 180000 in a 1/90000 time base becomes 180000/90000, two seconds.
  // With no timestamp or an unusable time base, the time stays invalid.
  const int64_t timestamp = frame.best_effort_timestamp != AV_NOPTS_VALUE ? frame.best_effort_timestamp : frame.pts;
  MediaTime presentationTime = MediaTime::invalid();
  if (timestamp != AV_NOPTS_VALUE && timeBase.num > 0 && timeBase.den > 0) {
    presentationTime = MediaTime::make(timestamp * timeBase.num, timeBase.den);
  }
  return DecodedVideoSample{std::move(image), presentationTime};
}

std::optional<DecodedVideoSample> AssetReader::copyNextSampleBuffer() {
  // Pictures are converted before the range check, so a failed conversion ends reading even for a
  // picture outside the range.
  while (status_ == AssetReaderStatus::kReading && decodeNextPicture()) {
    std::optional<DecodedVideoSample> picture = convertPicture();
    if (!picture) return std::nullopt;
    // The range is half-open: start included, end excluded. Pictures without a numeric time are
    // never skipped. Returning nothing means end, failure or cancellation, which status_ tells
    // apart.
    if (timeRange_ && picture->presentationTimeStamp.isNumeric() &&
        (compare(picture->presentationTimeStamp, timeRange_->start) < 0 ||
         compare(picture->presentationTimeStamp, timeRange_->end()) >= 0)) {
      continue;
    }
    return picture;
  }
  return std::nullopt;
}

void AssetReader::cancelReading() {
  // A completed or failed reader keeps its status, and with it its error.
  if (status_ == AssetReaderStatus::kUnknown || status_ == AssetReaderStatus::kReading) {
    status_ = AssetReaderStatus::kCancelled;
  }
}

}  // namespace plexora::platform
