/*
 * Picks the motion provider for the process and gives a Linux provider that reads back samples set
 * on it. current() returns an installed provider when there is one, otherwise the system provider
 * made on first use. setCurrent() and ScopedMotionProvider change the installed slot under one
 * mutex, and the scope puts back what it replaced when it ends. The Linux provider keeps an
 * optional sample per sensor. A reading hands the handler that sample, or an unavailable error,
 * through the given queue.
 */
#include "platform/device/Motion.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace plexora::platform {
namespace {

constexpr const char* kAccelerometerUnavailable = "The accelerometer is not available.";
constexpr const char* kGyroscopeUnavailable = "The gyroscope is not available.";

std::mutex& motionProviderMutex() {
  static std::mutex mutex;
  return mutex;
}

// The process's own provider, made on first use and kept for good so that a
// restored default keeps the samples set on it.
std::shared_ptr<MotionProvider> systemMotionProvider() {
  static const std::shared_ptr<MotionProvider> provider = std::make_shared<LinuxMotionProvider>();
  return provider;
}

std::shared_ptr<MotionProvider>& installedMotionProvider() {
  static std::shared_ptr<MotionProvider> provider;
  return provider;
}

}  // namespace

Error motionSensorUnavailableError(MotionSensor sensor) {
  // Any sensor other than the accelerometer gets the gyroscope's message.
  const char* description = sensor == MotionSensor::Accelerometer ? kAccelerometerUnavailable : kGyroscopeUnavailable;
  return Error(kMotionErrorDomain, kMotionErrorSensorUnavailable,
               Dictionary{{kLocalizedDescriptionKey, std::string(description)}});
}

std::shared_ptr<MotionProvider> MotionProvider::current() {
  {
    std::lock_guard lock(motionProviderMutex());
    // The provider is copied out under the lock, so a concurrent setCurrent cannot release it
    // while it is returned; the fallback needs no lock.
    if (installedMotionProvider()) return installedMotionProvider();
  }
  return systemMotionProvider();
}

void MotionProvider::setCurrent(std::shared_ptr<MotionProvider> provider) {
  std::shared_ptr<MotionProvider> replaced;
  std::lock_guard lock(motionProviderMutex());
  replaced = std::exchange(installedMotionProvider(), std::move(provider));
  // `replaced` is released after the lock, in case its destructor asks for
  // the current provider.
}

// The base provider reports every sensor as present.
bool MotionProvider::hasSensor(MotionSensor) const { return true; }

void LinuxMotionProvider::setSample(MotionSensor sensor, std::optional<MotionSample> sample) {
  std::lock_guard lock(mutex_);
  (sensor == MotionSensor::Accelerometer ? accelerometer_ : gyroscope_) = sample;
}

bool LinuxMotionProvider::hasSensor(MotionSensor sensor) const {
  std::lock_guard lock(mutex_);
  // A sensor counts as present only while a sample is set; setSample with an empty optional
  // removes it again.
  return (sensor == MotionSensor::Accelerometer ? accelerometer_ : gyroscope_).has_value();
}

void LinuxMotionProvider::requestReading(MotionSensor sensor, std::shared_ptr<OperationQueue> queue,
                                         MotionHandler handler) {
  // Nothing is read or queued when either is missing.
  if (!queue || !handler) throw std::invalid_argument("a motion reading needs a queue and a handler");
  std::optional<MotionSample> sample;
  {
    std::lock_guard lock(mutex_);
    // The sample is copied under the lock, so the handler gets the value at request time even if
    // setSample runs before the queue calls it.
    sample = sensor == MotionSensor::Accelerometer ? accelerometer_ : gyroscope_;
  }
  MotionReading reading = sample ? MotionReading(*sample) : MotionReading(motionSensorUnavailableError(sensor));
  queue->addOperation([handler = std::move(handler), reading = std::move(reading)] { handler(reading); });
}

ScopedMotionProvider::ScopedMotionProvider(std::shared_ptr<MotionProvider> provider) {
  std::lock_guard lock(motionProviderMutex());
  // The previous provider may be empty; restoring it in the destructor then makes current() fall
  // back to the system provider again.
  previous_ = std::exchange(installedMotionProvider(), std::move(provider));
}

ScopedMotionProvider::~ScopedMotionProvider() { MotionProvider::setCurrent(std::move(previous_)); }

}  // namespace plexora::platform
