' EnviarDadosVenda from VBScript. Arguments: the case ("texto", "arquivo" or "grande") and, for
' "arquivo", the path of the sale file. The result goes to c:\VARMO\dravlib\resultado.txt (ANSI).
On Error Resume Next
Set sat = CreateObject("Ravelink.dll.object")
If Err.Number <> 0 Then
  WScript.Echo "CreateObject failed " & Err.Number
  WScript.Quit 1
End If
r = "nada"
Select Case WScript.Arguments(0)
  Case "texto"
    r = sat.EnviarDadosVenda("41", "12345678", "<CFe><infCFe><xProd>Feij" & Chr(227) & "o</xProd></infCFe></CFe>")
  Case "arquivo"
    r = sat.EnviarDadosVenda("42", "12345678", WScript.Arguments(1))
  Case "grande"
    r = sat.EnviarDadosVenda("43", String(40, "k"), "<CFe/>")
End Select
WScript.Echo "erro=" & Err.Number
Err.Clear
Set fso = CreateObject("Scripting.FileSystemObject")
Set out = fso.CreateTextFile("c:\VARMO\dravlib\resultado.txt", True, False)
out.Write r
out.Close
WScript.Echo "SENTINEL"
WScript.Quit 0
