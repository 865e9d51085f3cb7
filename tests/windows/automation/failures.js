// Failures of the field equipment from JScript under cscript, on a terminus with a bay, a
// trailing crossover and a flank point (terminus.lay, the argument): each step prints what the
// documents say it shows; tests/wine/clients_test.cc compares the output with
// failures.js.expected.
var app = new ActiveXObject("QELMA.Application.1");
app.Load(WScript.Arguments(0));

function route(g, x) {
  app.Signal(g).Initiate();
  app.ExitLight(x).Exit();
}

// The description of what f throws, or "none".
function raised(f) {
  try {
    f();
  } catch (e) {
    return e.description;
  }
  return "none";
}

route(26, 22);
app.Switch(5).Fail();
WScript.Echo("flank point 5 lost: 26 " + app.Signal(26).Aspect + ", 5FLK " +
             app.RelayState("5FLK") + ", 26RSR " + app.RelayState("26RSR"));
app.Switch(5).Repair();
WScript.Echo("repaired: 26 " + app.Signal(26).Aspect);
app.Signal(26).Cancel();
app.Track(4).Fail();
WScript.Echo("bay failed: 10 lit " + app.Signal(10).Initiate() + ", 12 lit " +
             app.ExitLight(12).Lit + ", 14 lit " + app.ExitLight(14).Lit);
app.Signal(10).Cancel();
app.Track(2).Fail();
WScript.Echo("points' track failed: " + raised(function () { app.Switch(1).Throw(true, false); }));
app.RepairAll();
WScript.Echo("all repaired: 2 " + app.Track(2).Failed + ", 4 " + app.Track(4).Failed);
route(20, 22);
app.Track(6).Fail();
WScript.Echo("crossover failed: 20 " + app.Signal(20).Aspect() + ", 20COR " +
             app.RelayState("20COR") + ", 6RR " + app.RelayState("6RR"));
app.Signal(20).Fail();
WScript.Echo("call-on lamp out: 20 " + app.Signal(20).Aspect);
app.Signal(20).Fail();
WScript.Echo("red lamp out: 20 " + app.Signal(20).Aspect);
app.Track(6).Repair();
WScript.Echo("crossover repaired: 20 " + app.Signal(20).Aspect + ", 20HR " +
             app.RelayState("20HR"));
app.Signal(20).Cancel();
WScript.Echo("cancelled: 20 " + app.Signal(20).Aspect);
app.Signal(20).Repair();
WScript.Echo("lamps repaired: 20 " + app.Signal(20).Aspect + ", failed " + app.Signal(20).Failed);
WScript.Echo("no switch 9: " + raised(function () { app.Switch(9).Fail(); }));
app.QUIT();
