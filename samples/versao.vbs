' Creates the automation class and prints the library's version.
'   cscript //nologo versao.vbs
' Exit code: 0, or 1 when the object could not be created or the call failed.
Option Explicit
Const ProgId = "Ravelink.dll.object"
Dim ravelink, version
' A script host may say nothing of a failed creation or call: both are checked here.
On Error Resume Next
Set ravelink = CreateObject(ProgId)
If Err.Number <> 0 Then
  WScript.Echo """" & ProgId & """ could not be created (error " & Err.Number & "): is it registered?"
  WScript.Quit 1
End If
version = ravelink.ObterSenhaRavelink_dll()
If Err.Number <> 0 Then
  WScript.Echo "ObterSenhaRavelink_dll failed (error 0x" & Hex(Err.Number) & ")"
  WScript.Quit 1
End If
On Error GoTo 0
WScript.Echo "Ravelink " & version
WScript.Quit 0
