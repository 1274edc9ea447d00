' Automation client in VBScript: creation, calls, release, and the creation patterns of scripts.
Option Explicit
Dim o, a, b, c, i, n

Function Versao()
  Dim r
  Set r = CreateObject("Ravelink.dll.object")
  Versao = r.ObterSenhaRavelink_dll()
End Function

Set o = CreateObject("Ravelink.dll.object")
WScript.Echo "versao=" & o.ObterSenhaRavelink_dll()
WScript.Echo "tipo=" & TypeName(o.ObterSenhaRavelink_dll())
On Error Resume Next
o.NaoExiste
n = Err.Number
On Error GoTo 0
WScript.Echo "desconhecido=" & n
Set o = Nothing

' One object after another, each made and dropped inside a function.
For i = 1 To 3
  WScript.Echo "funcao" & i & "=" & Versao()
Next

' Two objects at once; a third is refused until one of them is dropped.
Set a = CreateObject("Ravelink.dll.object")
Set b = CreateObject("Ravelink.dll.object")
WScript.Echo "dois=" & a.ObterSenhaRavelink_dll() & " " & b.ObterSenhaRavelink_dll()
On Error Resume Next
Set c = CreateObject("Ravelink.dll.object")
n = Err.Number
On Error GoTo 0
WScript.Echo "terceiro=" & n & " " & IsEmpty(c)
Set a = Nothing
Set c = CreateObject("Ravelink.dll.object")
WScript.Echo "depois=" & c.ObterSenhaRavelink_dll()
Set b = Nothing
Set c = Nothing

WScript.Echo "SENTINEL"
WScript.Quit 7
