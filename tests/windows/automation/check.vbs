' qelma.exe driven the way a test engineer's VBScript drives it, under cscript: variables
' (passed by reference), loop counters, numbers as text, refusals read from Err.Number, a
' train created into a variable, and nothing served after QUIT. Each check prints one line;
' tests/wine/clients_test.cc compares the output with check.vbs.expected. Argument: the layout.
Option Explicit
On Error Resume Next

Sub Check(ok, what)
  If ok Then
    WScript.Echo "ok " & what
  Else
    WScript.Echo "FAIL " & what
  End If
End Sub

' The error the last statement raised, as "HEX description", then cleared.
Function Raised()
  Raised = Hex(Err.Number) & " " & Err.Description
  Err.Clear
End Function

Dim app, layout, s, s2, i, n, nm, t, b, tr, tn, m, x, w, e
layout = WScript.Arguments(0)
Set app = CreateObject("QELMA.Application.1")
Check Err.Number = 0, "CreateObject"

Set s = app.Signal(12)
e = Raised()
Check e = "80040201 No interlocking is loaded", "before Load: " & e

app.Load layout
Check Err.Number = 0, "Load with a variable"
app.Load "nothing.lay"
e = Raised()
Check Left(e, 9) = "80040203 ", "a layout that cannot be read: " & Left(e, 8)

n = 12
Set s = app.Signal(n)
Check Err.Number = 0 And s.Aspect = "STOP", "Signal(variable), Aspect"
For i = 12 To 12
  Set s2 = app.Signal(i)
Next
Check Err.Number = 0 And s2.Aspect = "STOP", "Signal(loop counter)"
Set s2 = app.Signal("12")
Check Err.Number = 0 And s2.Aspect = "STOP", "Signal(""12"")"
Set s2 = app.Signal(CDbl(12))
Check Err.Number = 0 And s2.Aspect = "STOP", "Signal(CDbl(12))"
Set s2 = app.Signal("twelve")
e = Raised()
Check Left(e, 2) = "D ", "Signal(""twelve"") is a type mismatch (error 13): " & e
Set s2 = app.Signal(99)
e = Raised()
Check e = "80040202 No signal 99 in the loaded interlocking", "Signal(99): " & e
Set s2 = app.Signal()
e = Raised()
Check Left(e, 4) = "1C2 ", "Signal() is the wrong number of arguments (error 450): " & Left(e, 3)

nm = "12HR"
Check app.RelayState(nm) = False And Err.Number = 0, "RelayState(variable)"
Check Not s.Initiated, "Initiated before Initiate"
Check s.Initiate, "Initiate"
Check s.Initiated, "Initiated after Initiate"
Check app.ExitLight(14).Lit, "exit 14 lit"
app.ExitLight(18).Exit
e = Raised()
Check e = "80040204 Exit 18 is not lit", "an exit that is not lit: " & e
x = app.ElementNames("Bridge")
e = Raised()
Check Left(e, 9) = "80040205 ", "ElementNames(""Bridge""): " & Left(e, 8)
s.Cancel

Set t = app.Track(103)
b = True
t.Occupied = b
Check t.Occupied, "Occupied = variable"
t.Occupied = 0
Check Not t.Occupied, "Occupied = 0"
t.Occupied = "True"
Check t.Occupied, "Occupied = ""True"""
t.Occupied = "false"
Check Not t.Occupied And Err.Number = 0, "Occupied = ""false"""

Set w = app.Switch(5)
w.Throw 1, 0
Check Err.Number = 0, "Throw 1, 0"
w.Throw False, False
Check Err.Number = 0, "Throw False, False"

app.CREATETRAIN 103, tn
Check Err.Number = 0 And tn = 1, "CREATETRAIN into a variable: " & tn
Set tr = app.Train(tn)
tr.Speed = "15"
Check Err.Number = 0 And tr.Speed = 15, "Speed = ""15"""
tr.Speed = 12
Check Err.Number = 0 And tr.Speed = 12, "Speed = 12"
tr.Speed = 5000
e = Raised()
Check Left(e, 9) = "80040205 ", "Speed = 5000: " & Left(e, 8)
m = app.NewTrain(105, 20, "MIN", , "MANUAL")
Check Err.Number = 0 And m = 2, "NewTrain with options by position: " & m
Check app.Train(m).Panel = "MIN" And Not app.Train(m).Autopilot, "its panel and control mode"
m = app.NewTrain(105)
e = Raised()
Check Left(e, 9) = "80040204 ", "a train on an occupied track: " & Left(e, 8)

app.QUIT
Check Err.Number = 0, "QUIT"
x = s.Initiate
e = Raised()
Check Left(e, 9) = "80010108 ", "a held signal after QUIT fails as disconnected: " & Left(e, 8)
Set s2 = app.Signal(12)
e = Raised()
Check Left(e, 9) = "80010108 ", "the application after QUIT: " & Left(e, 8)
Set s = Nothing
Set s2 = Nothing
Set tr = Nothing
Set t = Nothing
Set w = Nothing
Set app = Nothing
Check Err.Number = 0, "releases after QUIT"
WScript.Echo "done"
