/*
 * Writes one H.264 video track into an MP4 file through libav. A writer takes a single input,
 * which keeps only a weak reference back to it. startWriting checks the input's format hint,
 * builds the stream and opens the file. Each appended sample is copied into a packet held in
 * memory, and finishWriting writes the header, all packets and the trailer in one pass. Status
 * runs from unknown to writing, then to completed or failed, and the first failure's error is the
 * one kept.
 */
#include "platform/media/AssetWriter.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "platform/media/AvcConfigurationRecord.h"
#include "platform/media/LibavCalls.h"

namespace plexora::platform {

namespace {

constexpr const char* kMp4FormatName = "mp4";
constexpr uint8_t kIdrNalUnitType = 5;
// The timescale of a track that got no sample.
constexpr int kDefaultTimescale = 90000;

// Whether length-prefixed H.264 data holds an IDR slice.
bool holdsIdrPicture(const uint8_t* data, size_t size, int32_t lengthSize) {
  // Walks length-prefixed NAL units. With four-byte lengths, 00 00 00 05 65 is a five-byte unit
  // whose header 0x65 has type 5, an IDR slice. A zero or overrunning length ends the search with
  // false.
  size_t offset = 0;
  const auto lengthBytes = static_cast<size_t>(lengthSize);
  // The loop needs at least one byte after the length prefix, so data[offset] is read only inside
  // the unit.
  while (size - offset > lengthBytes) {
    uint64_t length = 0;
    for (size_t i = 0; i < lengthBytes; ++i) length = (length << 8) | data[offset + i];
    offset += lengthBytes;
    if (length == 0 || length > size - offset) return false;
    if ((data[offset] & 0x1f) == kIdrNalUnitType) return true;
    offset += static_cast<size_t>(length);
  }
  return false;
}

// For example, 3003 at timescale 30000 rescaled to 1/90000 gives 9009, rounded to the nearest
// value; INT64_MIN and INT64_MAX pass through unchanged.
int64_t rescaled(const MediaTime& time, AVRational timeBase) {
  return libav::av_rescale_q_rnd(time.value, AVRational{1, time.timescale}, timeBase,
                          static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
}

}  // namespace

struct AssetWriter::Impl {
  AVFormatContext* context = nullptr;
  AVStream* stream = nullptr;
  // The appended samples, in the first sample's timescale, until the file
  // is finished.
  std::vector<AVPacket*> packets;
  int32_t timescale = 0;

  ~Impl() {
    // The file is closed only if it was opened. Freeing the context also frees its stream along
    // with the extradata set in startWriting, and packets never written are freed here as well.
    if (context != nullptr && context->pb != nullptr) libav::avio_closep(&context->pb);
    libav::avformat_free_context(context);
    for (AVPacket* packet : packets) libav::av_packet_free(&packet);
  }
};

std::shared_ptr<AssetWriterInput> AssetWriterInput::create(VideoFormatDescription sourceFormatHint) {
  return std::shared_ptr<AssetWriterInput>(new AssetWriterInput(std::move(sourceFormatHint)));
}

bool AssetWriterInput::isReadyForMoreMediaData() const {
  const auto writer = writer_.lock();
  // Ready only while the input is unfinished and its writer still exists and is writing.
  return !finished_ && writer && writer->status() == AssetWriterStatus::kWriting;
}

bool AssetWriterInput::appendSampleBuffer(const SampleBuffer& sample) {
  const auto writer = writer_.lock();
  // Without a writer, the append fails with no error recorded anywhere.
  if (!writer) return false;
  if (finished_) {
    writer->fail(kAssetWriterErrorInvalidState, "append after markAsFinished");
    return false;
  }
  return writer->append(sample);
}

void AssetWriterInput::requestMediaDataWhenReadyOnQueue(DispatchQueuePtr queue, std::function<void()> block) {
  // The block is shared so that every rescheduled run calls the same one without copying it.
  auto shared = std::make_shared<std::function<void()>>(std::move(block));
  queue->async([self = shared_from_this(), queue, shared] { self->runRequest(queue, shared); });
}

void AssetWriterInput::runRequest(const DispatchQueuePtr& queue, const std::shared_ptr<std::function<void()>>& block) {
  // Each run checks readiness first, so a finished input or a writer that stopped writing ends the
  // chain.
  if (!isReadyForMoreMediaData()) return;
  (*block)();
  // Asked again from the queue rather than in a loop here, so that other
  // work on the queue is not held up behind a block that appends a little
  // at a time.
  if (isReadyForMoreMediaData()) {
    queue->async([self = shared_from_this(), queue, block] { self->runRequest(queue, block); });
  }
}

std::shared_ptr<AssetWriter> AssetWriter::create(std::string path) {
  return std::shared_ptr<AssetWriter>(new AssetWriter(std::move(path)));
}

AssetWriter::AssetWriter(std::string path) : path_(std::move(path)), impl_(std::make_unique<Impl>()) {}

AssetWriter::~AssetWriter() = default;

bool AssetWriter::canAddInput(const std::shared_ptr<AssetWriterInput>& input) const {
  // A writer takes one input, and only before writing starts.
  return input && !input_ && status_ == AssetWriterStatus::kUnknown;
}

void AssetWriter::addInput(std::shared_ptr<AssetWriterInput> input) {
  if (!canAddInput(input)) {
    fail(kAssetWriterErrorInvalidState, "addInput");
    return;
  }
  input->writer_ = weak_from_this();
  input_ = std::move(input);
}

void AssetWriter::fail(int64_t code, const std::string& what) {
  // A later failure never replaces the first error.
  if (status_ == AssetWriterStatus::kFailed) return;
  status_ = AssetWriterStatus::kFailed;
  Dictionary details;
  details.set("operation", Value(what));
  details.set("path", Value(path_));
  error_ = Error(kAssetWriterErrorDomain, code, std::move(details));
}

bool AssetWriter::startWriting() {
  if (status_ != AssetWriterStatus::kUnknown || !input_) {
    fail(kAssetWriterErrorInvalidState, "startWriting");
    return false;
  }
  std::vector<uint8_t> record;
  const VideoFormatDescription& format = input_->sourceFormatHint();
  // Only an H.264 hint from which an avcC record can be built is accepted; the record becomes the
  // stream's extradata.
  if (format.codecType() != kVideoCodecH264 || !makeAvcConfigurationRecord(format, record)) {
    fail(kAssetWriterErrorInvalidFormat, "startWriting");
    return false;
  }
  int status = libav::avformat_alloc_output_context2(&impl_->context, nullptr, kMp4FormatName, path_.c_str());
  if (status < 0) {
    fail(status, "startWriting");
    return false;
  }
  impl_->stream = libav::avformat_new_stream(impl_->context, nullptr);
  if (impl_->stream == nullptr) {
    fail(AVERROR(ENOMEM), "startWriting");
    return false;
  }
  AVCodecParameters* parameters = impl_->stream->codecpar;
  parameters->codec_type = AVMEDIA_TYPE_VIDEO;
  parameters->codec_id = AV_CODEC_ID_H264;
  const VideoDimensions size = format.dimensions();
  parameters->width = size.width;
  parameters->height = size.height;
  // av_mallocz leaves the padding that libav requires after extradata zeroed.
  parameters->extradata = static_cast<uint8_t*>(libav::av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (parameters->extradata == nullptr) {
    fail(AVERROR(ENOMEM), "startWriting");
    return false;
  }
  std::memcpy(parameters->extradata, record.data(), record.size());
  parameters->extradata_size = static_cast<int>(record.size());
  // Only the file is opened here. The header waits for finishWriting, by which time the first
  // sample has fixed the time base.
  status = libav::avio_open(&impl_->context->pb, path_.c_str(), AVIO_FLAG_WRITE);
  if (status < 0) {
    fail(status, "startWriting");
    return false;
  }
  status_ = AssetWriterStatus::kWriting;
  return true;
}

bool AssetWriter::append(const SampleBuffer& sample) {
  if (status_ != AssetWriterStatus::kWriting) {
    fail(kAssetWriterErrorInvalidState, "appendSampleBuffer");
    return false;
  }
  const SampleTimingInfo timing = sample.timingInfo(0);
  const size_t size = sample.dataBuffer().dataLength();
  // Each buffer must hold exactly one non-empty sample whose size fits a packet's int, with a
  // numeric presentation time not before the session start.
  if (sample.numSamples() != 1 || size == 0 || size > INT32_MAX || !timing.presentationTimeStamp.isNumeric() ||
      compare(timing.presentationTimeStamp, sessionStart_) < 0) {
    fail(kAssetWriterErrorInvalidSample, "appendSampleBuffer");
    return false;
  }
  // The first sample's timescale becomes the track's: if the first is 600, later times in 90000
  // are rescaled to 1/600.
  if (impl_->timescale == 0) impl_->timescale = timing.presentationTimeStamp.timescale;
  const AVRational timeBase{1, impl_->timescale};
  AVPacket* packet = libav::av_packet_alloc();
  const int status = packet == nullptr ? AVERROR(ENOMEM) : libav::av_new_packet(packet, static_cast<int>(size));
  if (status < 0) {
    libav::av_packet_free(&packet);
    fail(status, "appendSampleBuffer");
    return false;
  }
  sample.dataBuffer().copyDataBytes(0, size, packet->data);
  packet->pts = rescaled(timing.presentationTimeStamp, timeBase);
  packet->dts = timing.decodeTimeStamp.isNumeric() ? rescaled(timing.decodeTimeStamp, timeBase) : packet->pts;
  packet->duration = timing.duration.isNumeric() ? rescaled(timing.duration, timeBase) : 0;
  // Decode times must rise strictly. An equal or earlier one fails the writer, after the packet
  // built for it is freed.
  if (!impl_->packets.empty() && packet->dts <= impl_->packets.back()->dts) {
    libav::av_packet_free(&packet);
    fail(kAssetWriterErrorInvalidSample, "appendSampleBuffer");
    return false;
  }
  if (holdsIdrPicture(packet->data, size, input_->sourceFormatHint().nalUnitHeaderLength())) {
    packet->flags |= AV_PKT_FLAG_KEY;
  }
  impl_->packets.push_back(packet);
  return true;
}

bool AssetWriter::writePackets() {
  AVStream* stream = impl_->stream;
  // The muxer may change time_base in avformat_write_header, so the packets, still in the sample
  // time base saved first, are rescaled afterwards.
  stream->time_base = AVRational{1, impl_->timescale > 0 ? impl_->timescale : kDefaultTimescale};
  const AVRational sampleTimeBase = stream->time_base;
  int status = libav::avformat_write_header(impl_->context, nullptr);
  if (status < 0) {
    fail(status, "finishWriting");
    return false;
  }
  // A file stores no picture before its decode time, but samples cut from a
  // stream may carry decode times that do (reordered pictures after an edit
  // list shifted only their presentation): decode times move back by the
  // largest such lead, which keeps their order and every presentation time.
  int64_t lead = 0;
  // For example, a sample with dts 3 and pts 1 gives a lead of 2. Every dts drops by 2, so that
  // sample gets dts 1, equal to its pts.
  for (const AVPacket* packet : impl_->packets) lead = std::max(lead, packet->dts - packet->pts);
  for (AVPacket* packet : impl_->packets) {
    packet->dts -= lead;
    packet->stream_index = stream->index;
    libav::av_packet_rescale_ts(packet, sampleTimeBase, stream->time_base);
    status = libav::av_write_frame(impl_->context, packet);
    if (status < 0) {
      fail(status, "finishWriting");
      return false;
    }
  }
  return true;
}

void AssetWriter::finishWriting(const std::function<void()>& completionHandler) {
  if (status_ != AssetWriterStatus::kWriting) {
    fail(kAssetWriterErrorInvalidState, "finishWriting");
  } else if (writePackets()) {
    int status = libav::av_write_trailer(impl_->context);
    // The file is closed even when the trailer fails, and the trailer's error wins over the
    // close's.
    const int closeStatus = libav::avio_closep(&impl_->context->pb);
    if (status >= 0) status = closeStatus;
    if (status < 0) {
      fail(status, "finishWriting");
    } else {
      status_ = AssetWriterStatus::kCompleted;
    }
  }
  // The handler runs synchronously, once, whatever the outcome; callers read status and error to
  // learn it.
  if (completionHandler) completionHandler();
}

}  // namespace plexora::platform
