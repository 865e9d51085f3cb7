// The serve loop in this process: work posted to it from other threads.
#include "platform/server.h"
#include "tests/transport/helpers.h"
#include "tests/transport/test_object.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace transport_test {
namespace {

class ServeLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    OleInitialize(nullptr);
    home_.RegisterTestServer();
    IClassFactory *factory = NewTestFactory();
    ASSERT_EQ(CoRegisterClassObject(kTestClsid, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookie_),
              S_OK);
    factory->Release();
  }
  void TearDown() override {
    CoRevokeClassObject(cookie_);
    OleUninitialize();
  }

  TestHome home_;
  DWORD cookie_ = 0;
};

struct Record {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
};
Record g_record;

void Note(int tag) {
  g_record.order.push_back(tag);
  g_record.threads.push_back(std::this_thread::get_id());
}
void First(void *) { Note(1); }
void SecondAndStop(void *) {
  Note(2);
  OleStopServing();
}

// Work posted before the loop runs waits for it and runs in the order posted.
TEST_F(ServeLoop, PostedBeforeServingRunsInOrderOnceServing) {
  g_record = Record();
  std::thread poster([] {
    OlePostToServer(First, nullptr);
    OlePostToServer(SecondAndStop, nullptr);
  });
  poster.join();
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  EXPECT_EQ(g_record.order, (std::vector<int>{1, 2}));
  for (auto id : g_record.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A post wakes a loop that waits on an idle client with no tick: nothing else would end the
// poll, so without the wakeup OleServe never returns.
TEST_F(ServeLoop, PostFromAClientThreadWakesTheIdleLoop) {
  g_record = Record();
  LONG answered = 0;
  std::thread client([&] {
    OleInitialize(nullptr);
    IDispatch *obj = nullptr;
    if (CoCreateInstance(kTestClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                         reinterpret_cast<void **>(&obj)) == S_OK) {
      answered = GetInt(obj, u"Int");  // served by the loop on the test's thread
      OlePostToServer(First, nullptr);
      OlePostToServer(SecondAndStop, nullptr);
      obj->Release();
    } else {
      OlePostToServer(SecondAndStop, nullptr);
    }
    OleUninitialize();
  });
  EXPECT_EQ(OleServe(0, nullptr, nullptr), S_OK);
  client.join();
  EXPECT_EQ(answered, 42);
  EXPECT_EQ(g_record.order, (std::vector<int>{1, 2}));
  for (auto id : g_record.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace transport_test
