/*
 * These tests cover the per-owner notification centres. notificationCenterForObject finds a centre
 * for a shared owner, and by default makes and attaches one. The centre's observers go when
 * removeAllObserversForObject is called for that owner, when the owner or the centre is released,
 * or when the centre's own removeAllObservers is called. Each test posts through the shared
 * notificationCenter() and counts what the observers heard. The last two tests check that centres
 * of released owners do not build up, and that delivery lands on the main queue by default.
 */
#include "util/OVAdNotificationCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/MainLoop.h"
#include "util/RuntimeTestSupport.h"

namespace plexora {
namespace {

// A name used only here, so a post reaches only the observers these tests add.
constexpr const char* kTestNotification = "OVAdNotificationCenterTestNotification";

class OVAdNotificationCenterTest : public testing::SettledQueuesTest {
 protected:
  // Posts go through the shared centre, yet observers added to an owner's centre hear them, as the
  // first test counts.
  static void post() { OVAdNotificationCenter::notificationCenter().post(kTestNotification); }

  // Observes on the posting thread, so a post delivers at once.
  static void observe(const std::shared_ptr<OVAdNotificationCenter>& centre, int& calls) {
    // The lambda holds calls by reference. Every test that observes removes the observer or
    // releases its centre before the counter leaves scope.
    centre->addNotificationWithName(kTestNotification, nullptr, nullptr,
                                    [&calls](const platform::Notification&) { ++calls; });
  }
};

TEST_F(OVAdNotificationCenterTest, RemovingTheOwnersObserversSilencesAllOfThem) {
  auto owner = std::make_shared<int>(0);
  int first = 0;
  int second = 0;
  // Both lookups name the same owner. The first post still reaches each observer once, as the
  // checks after the second post confirm.
  observe(OVAdNotificationCenter::notificationCenterForObject(owner), first);
  observe(OVAdNotificationCenter::notificationCenterForObject(owner), second);
  post();
  // This stops the test early if delivery never worked, so the silence after removal means
  // something.
  ASSERT_EQ(first + second, 2);

  // This takes the owner's raw address, not its shared pointer, so an owner can call it on itself.
  OVAdNotificationCenter::removeAllObserversForObject(owner.get());
  post();

  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // With the update flag false, the call only looks up a centre. A null result shows the removal
  // also detached the centre.
  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(owner, false), nullptr)
      << "the centre is detached from its owner";
}

TEST_F(OVAdNotificationCenterTest, ReleasingTheOwnerRemovesItsObservers) {
  auto owner = std::make_shared<std::string>("owner");
  int calls = 0;
  // The test keeps only a weak reference, so centre.expired() shows whether anything but the owner
  // kept the centre alive.
  std::weak_ptr<OVAdNotificationCenter> centre = OVAdNotificationCenter::notificationCenterForObject(owner);
  observe(centre.lock(), calls);

  owner.reset();
  post();
  // This waits for queued work to finish, so any late delivery or release has happened before the
  // checks.
  ASSERT_TRUE(platform::DispatchQueue::settle(testing::kSettleSeconds));

  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(centre.expired()) << "the centre and its observers are released with the owner";
}

TEST_F(OVAdNotificationCenterTest, OwnerMayRemoveItsObserversFromItsDestructor) {
  struct Owner {
    // The call runs while the owner is being destroyed. It must find the centre by address alone
    // and finish without the live object.
    ~Owner() { OVAdNotificationCenter::removeAllObserversForObject(this); }
  };
  auto owner = std::make_shared<Owner>();
  int calls = 0;
  std::weak_ptr<OVAdNotificationCenter> centre = OVAdNotificationCenter::notificationCenterForObject(owner);
  observe(centre.lock(), calls);

  owner.reset();

  // This is checked before any post or settle, so the centre is released within owner.reset()
  // itself.
  EXPECT_TRUE(centre.expired());
  post();
  EXPECT_EQ(calls, 0);
}

TEST_F(OVAdNotificationCenterTest, LookupWithoutUpdateNeitherMakesNorAttaches) {
  auto owner = std::make_shared<int>(0);

  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(owner, false), nullptr);
  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(owner, false), nullptr);
  // A null owner gets no centre, even with the default update flag.
  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(nullptr), nullptr);
  OVAdNotificationCenter::removeAllObserversForObject(owner.get());  // an owner without a centre: nothing
  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(owner, false), nullptr);

  // A later lookup with update returns the same centre, which shows it was attached.
  auto centre = OVAdNotificationCenter::notificationCenterForObject(owner);
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(owner, false), centre);
}

TEST_F(OVAdNotificationCenterTest, RemoveAllObserversOfACentreDetachesIt) {
  auto owner = std::make_shared<int>(0);
  auto centre = OVAdNotificationCenter::notificationCenterForObject(owner);
  int calls = 0;
  observe(centre, calls);

  // Removing a centre's observers also detaches it from its owner, so the next lookup makes a new
  // centre.
  centre->removeAllObservers();
  post();

  EXPECT_EQ(calls, 0);
  auto next = OVAdNotificationCenter::notificationCenterForObject(owner);
  EXPECT_NE(next, centre);
}

TEST_F(OVAdNotificationCenterTest, SetNotificationCenterAttachesAGivenCentre) {
  auto owner = std::make_shared<int>(0);
  auto centre = OVAdNotificationCenter::create();

  // A centre from create() belongs to no owner until setNotificationCenter attaches it.
  OVAdNotificationCenter::setNotificationCenter(centre, owner);

  EXPECT_EQ(OVAdNotificationCenter::notificationCenterForObject(owner, false), centre);
}

TEST_F(OVAdNotificationCenterTest, ReleasingACentreRemovesItsObservers) {
  auto centre = OVAdNotificationCenter::create();
  int calls = 0;
  observe(centre, calls);

  // This drops the test's only reference, and the centre's observers go with it.
  centre.reset();
  post();

  EXPECT_EQ(calls, 0);
}

TEST_F(OVAdNotificationCenterTest, CentresOfReleasedOwnersDoNotPileUp) {
  // Owners released without a word, and whose addresses are never looked up
  // again, still have their centres let go of as the registry grows.
  constexpr int kRounds = 50;
  constexpr int kOwnersPerRound = 100;
  // The registry's weak reference keeps a made-shared owner's memory, so no
  // new owner takes a released one's address while its centre is held.
  std::vector<std::weak_ptr<OVAdNotificationCenter>> centres;
  // Each round's owners vector is released at the end of the round, so released owners pile up
  // while their addresses are never looked up again.
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::shared_ptr<int>> owners;
    for (int index = 0; index < kOwnersPerRound; ++index) {
      owners.push_back(std::make_shared<int>(index));
      centres.push_back(OVAdNotificationCenter::notificationCenterForObject(owners.back()));
    }
  }

  const auto held = std::count_if(centres.begin(), centres.end(), [](const auto& centre) { return !centre.expired(); });
  // The limit is 50 × 100 / 10 = 500 of the 5000 centres. The registry must let entries of dead
  // owners go as it grows, not only when they are looked up.
  EXPECT_LT(held, kRounds * kOwnersPerRound / 10);
}

TEST_F(OVAdNotificationCenterTest, ObserversRunOnTheMainQueueByDefault) {
  auto owner = std::make_shared<int>(0);
  bool ranOnMainThread = false;
  // The overload without queue arguments delivers on the main queue.
  OVAdNotificationCenter::notificationCenterForObject(owner)->addNotificationWithName(
      kTestNotification, [&](const platform::Notification&) { ranOnMainThread = platform::DispatchQueue::isMainThread(); });

  // The post comes from a global-queue thread, so a main-thread result shows a hop, not the
  // posting thread.
  platform::DispatchQueue::global()->async(post);

  EXPECT_TRUE(platform::MainLoop::instance().runUntil([&] { return ranOnMainThread; }, testing::kSettleSeconds));
  // The lambda holds ranOnMainThread by reference, so the observer is removed before that flag
  // leaves scope.
  OVAdNotificationCenter::removeAllObserversForObject(owner.get());
}

}  // namespace
}  // namespace plexora
