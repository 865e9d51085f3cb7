// An OleApp whose application object is a recording fake that hands out fake elements.
#ifndef TESTS_OLE_APP_FIXTURE_H
#define TESTS_OLE_APP_FIXTURE_H

#include "ole/client/ole_app.h"
#include "ole/front/dispatch.h"
#include "tests/ole/test_util.h"

#include <string>
#include <vector>

class AppFixture : public testing::Test {
 protected:
  AppFixture() {
    app.dispatch = &appObject;
    Provide("Signal", signal);
    Provide("ExitLight", exitLight);
    Provide("Track", track);
    Provide("Switch", sw);
    Provide("Train", train);
  }
  ~AppFixture() override { app.dispatch = nullptr; }

  void Provide(const char *collection, FakeDispatch &element) {
    Outcome &o = appObject.On(collection);
    o.vt = VT_DISPATCH;
    o.object = &element;
  }

  // Runs one command and returns what it printed.
  Output Run(std::vector<std::string> words) {
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    Capture capture;
    ExecuteCommand(app, (int)argv.size(), argv.data());
    return capture.Finish();
  }

  // Every call made on any object.
  size_t CallsMade() const {
    size_t n = appObject.lookups.size() + appObject.invokes.size();
    for (const FakeDispatch *e : {&signal, &exitLight, &track, &sw, &train})
      n += e->lookups.size() + e->invokes.size();
    return n;
  }

 public:  // member pointers to these are taken in case tables
  OleApp app;
  FakeDispatch appObject, signal, exitLight, track, sw, train;
};

#endif  // TESTS_OLE_APP_FIXTURE_H
