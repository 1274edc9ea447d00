' Sample sale: sends a sale to the SAT through "Ravelink.dll.object" and shows the device's reply.
'   cscript //nologo venda.vbs [sale file]
' The sale is the file venda.xml beside this script unless another file is named. EnviarDadosVenda
' takes the session number, the activation code and the sale: the XML text itself, or the path of a
' file that holds it.
Dim fso, sat, sale, session, reply, fields
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count > 0 Then
  sale = fso.GetAbsolutePathName(WScript.Arguments(0))
Else
  sale = fso.GetParentFolderName(WScript.ScriptFullName) & "\venda.xml"
End If

' Every call to the SAT needs a session number of its own.
Randomize
session = CStr(Int(Rnd * 899999) + 100000)

Set sat = CreateObject("Ravelink.dll.object")
reply = sat.EnviarDadosVenda(session, "12345678", sale)

WScript.Echo "Venda: " & sale
WScript.Echo "Resposta do SAT: " & reply
fields = Split(reply, "|")
If UBound(fields) >= 1 Then
  If fields(1) = "06000" Then
    WScript.Echo "Cupom fiscal (CF-e) gravado em c:\VARMO\CFe.xml"
  Else
    WScript.Echo "Venda recusada pelo SAT (codigo " & fields(1) & ")"
  End If
End If
WScript.Echo "Resposta completa do SAT em c:\VARMO\RETORNO.TXT"
