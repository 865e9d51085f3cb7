' Failures of the field equipment from VBScript under cscript, on a long line with signals in
' a row and points shared by two head-on routes (long_line.lay, the argument): each step
' prints what the documents say it shows; tests/wine/clients_test.cc compares the output with
' failures.vbs.expected.
Option Explicit
On Error Resume Next

Dim app
Set app = CreateObject("QELMA.Application.1")
app.Load WScript.Arguments(0)

Sub SetRoute(g, x)
  app.Signal(g).Initiate
  app.ExitLight(x).Exit
End Sub

Sub Aspects(what)
  Dim line, g
  line = what & ":"
  For Each g In Array(10, 12, 14, 18)
    line = line & " " & g & " " & app.Signal(g).Aspect
  Next
  WScript.Echo line
End Sub

Function Raised()
  Raised = Hex(Err.Number) & " " & Err.Description
  Err.Clear
End Function

SetRoute 10, 50
SetRoute 12, 52
SetRoute 14, 54
SetRoute 18, 56
Aspects "set"
app.Signal(18).Fail
Aspects "18's yellow out"
WScript.Echo "18 failed: " & app.Signal(18).Failed & ", 14HR " & app.RelayState("14HR") & _
             ", 14RSR " & app.RelayState("14RSR")
app.Signal(18).Fail
app.Signal(18).Fail
Aspects "18's red out too"
app.Signal(18).Repair
Aspects "18 repaired"
app.Track(4).Fail
WScript.Echo "4 occupied: " & app.Track(4).Occupied & ", failed: " & app.Track(4).Failed
Aspects "4 failed"
app.RepairAll
app.Signal(14).Cancel
SetRoute 30, 58
app.Switch(9).Fail
WScript.Echo "9 normal: " & app.Switch(9).IsNormal & ", reverse: " & app.Switch(9).IsReverse & _
             ", 18 " & app.Signal(18).Aspect & ", 30 " & app.Signal(30).Aspect
app.Signal(18).Cancel
app.Switch(9).Throw True, False
WScript.Echo "throw: " & Raised()
app.Switch(9).Repair
WScript.Echo "9 repaired: normal " & app.Switch(9).IsNormal & ", 30 " & app.Signal(30).Aspect & _
             ", 9LK " & app.RelayState("9LK")
app.Track(999).Fail
WScript.Echo "track 999: " & Raised()
app.Switch(9).Repair
app.Signal(12).Repair
WScript.Echo "repairing what has not failed: " & Raised()
app.QUIT
