// Element proxies: a local object bound to one numbered element of the simulator for the
// length of a command; it holds the element's reference and releases it when destroyed.
#ifndef OLE_CLIENT_OLE_ITEM_H
#define OLE_CLIENT_OLE_ITEM_H

#include "ole/client/ole_app.h"

class OleItem {
 public:
  explicit OleItem(OleApp &app) : app(app) {}
  ~OleItem();
  OleItem(const OleItem &) = delete;
  OleItem &operator=(const OleItem &) = delete;

  IDispatch *dispatch = nullptr;  // the element; null until attached
  OleApp &app;
  // True when the last Attach (or CreateTrain) refused its words before asking the simulator.
  bool refused = false;

 protected:
  // Fetches element `number` of `collection`; true when an object came back.
  bool Fetch(const char *collection, int number);
};

class OleSignal : public OleItem {
 public:
  using OleItem::OleItem;
  bool Attach(const char *word);
  bool Initiated();
  bool Initiate();
  bool Cancel();
  bool Fleet();
  bool UnFleet();
  bool Aspect(char *buf, int size);
  bool FullSigWin(bool show);
  // The lamp of the aspect shown goes out; the repair relights every lamp.
  bool Fail();
  bool Repair();
};

class OleExitLight : public OleItem {
 public:
  using OleItem::OleItem;
  bool Attach(const char *word);
  bool Lit();
  bool Exit();
};

class OleTrack : public OleItem {
 public:
  using OleItem::OleItem;
  bool Attach(const char *word);
  bool SetOccupied(bool flag);
  bool Occupied();
  bool Routed();
  // The track circuit fails (shows occupied) or is repaired.
  bool Fail();
  bool Repair();
};

class OleSwitch : public OleItem {
 public:
  using OleItem::OleItem;
  bool Attach(const char *word);
  bool Throw(bool reverse, bool hold);
  bool IsNormal();
  bool IsReverse();
  // The points lose their detection, or have it repaired.
  bool Fail();
  bool Repair();
};

class OleTrain : public OleItem {
 public:
  using OleItem::OleItem;
  bool Attach(int number);
  bool Kill();
  bool Halt();
  bool Reverse();
  bool AcceptCallOn();
  bool SetAutopilot(bool flag);
  bool SetPanel(const char *text);
  float Speed();
  // The speed in `value` (0.0 when the read fails); false when the read failed.
  bool Speed(float *value);
  bool SetSpeed(double value);
  // Creates a train on track `start` with NAME=value options; its number, or 0.
  int CreateTrain(int start, int count, const char *const *options);
};

#endif  // OLE_CLIENT_OLE_ITEM_H
