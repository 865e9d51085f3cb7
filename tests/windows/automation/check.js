// qelma.exe driven the way a test engineer's JScript drives it, under cscript: numbers as
// VT_I4 and VT_R8, numeric text, members called as methods (s.Aspect()) and read as
// properties, refusals read from e.number, trains created with NewTrain (JScript has no
// by-reference arguments), and nothing served after QUIT. Each check prints one line;
// tests/wine/clients_test.cc compares the output with check.js.expected. Argument: the layout.
function check(ok, what) {
  WScript.Echo((ok ? "ok " : "FAIL ") + what);
}

// The error number of what f throws, as 8 hex digits, or "none".
function raised(f) {
  try {
    f();
  } catch (e) {
    return ("0000000" + (e.number >>> 0).toString(16).toUpperCase()).slice(-8);
  }
  return "none";
}

var layout = WScript.Arguments(0);
var app = new ActiveXObject("QELMA.Application.1");
check(raised(function () { app.Signal(12); }) == "80040201", "before Load: no interlocking");
app.Load(layout);
check(raised(function () { app.Load("nothing.lay"); }) == "80040203", "a bad layout");

var s = app.Signal(12);
check(s.Aspect() == "STOP", "s.Aspect()");
check(s.Aspect == "STOP", "s.Aspect");
check(app.SysDirectory() == app.SysDirectory, "app.SysDirectory() and app.SysDirectory");
check(app.Signal("12").Aspect == "STOP", "Signal(\"12\")");
check(app.Signal(12.4).Aspect == "STOP", "Signal(12.4)");
check(app.ExitLight(14.0).Lit == false, "ExitLight(14.0)");
check(raised(function () { app.Signal("twelve"); }) != "none", "Signal(\"twelve\") throws");
check(raised(function () { app.Signal(99); }) == "80040202", "Signal(99): no such signal");
var count = raised(function () { app.Signal(); });
var countOk = count == "8002000E" || count == "800A01C2";
check(countOk, "Signal() is the wrong number of arguments" + (countOk ? "" : ": " + count));
try {
  app.Signal(99);
} catch (e) {
  check(e.description == "No signal 99 in the loaded interlocking", "its description");
}
check(app.RelayState("12HR") == false, "RelayState");
check(s.Initiate() == true, "Initiate()");
check(s.Initiated == true && s.Initiated() == true, "Initiated, Initiated()");
check(raised(function () { app.ExitLight(18).Exit(); }) == "80040204", "an exit not lit");
check(raised(function () { app.ElementNames("Bridge"); }) == "80040205", "a bad kind");
check(app.ElementNames("Signal") != "", "ElementNames(\"Signal\")");
s.Cancel();

var t = app.Track(103);
t.Occupied = true;
check(t.Occupied == true, "Occupied = true");
t.Occupied = 0;
check(t.Occupied == false, "Occupied = 0");
t.Occupied = "True";
check(t.Occupied == true, "Occupied = \"True\"");
t.Occupied = false;

var n = app.NewTrain(103);
check(n == 1, "NewTrain(103) returns " + n);
var tr = app.Train(n);
tr.Speed = "15";
check(tr.Speed == 15, "Speed = \"15\"");
tr.Speed = 12.5;
check(tr.Speed == 12.5, "Speed = 12.5");
check(raised(function () { tr.Speed = 5000; }) == "80040205", "Speed = 5000");
var m = app.NewTrain("105", 20, "MIN", 7, "MANUAL");
check(m == 7, "NewTrain with options by position returns " + m);
check(app.Train(7).Panel == "MIN" && app.Train(7).Autopilot == false, "its options");
check(raised(function () { app.NewTrain(105); }) == "80040204", "an occupied track");
check(raised(function () { app.NewTrain(201, 20, "MIN", 7); }) == "80040204", "a number in use");

app.QUIT();
check(raised(function () { s.Initiate(); }) == "80010108", "a held signal after QUIT");
check(raised(function () { app.Signal(12); }) == "80010108", "the application after QUIT");
check(raised(function () { tr.Speed; }) == "80010108", "a held train after QUIT");
s = null;
t = null;
tr = null;
app = null;
CollectGarbage();
WScript.Echo("done");
