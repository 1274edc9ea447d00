' Sample sale: sends a sale to the SAT through "Ravelink.dll.object" and shows the device's reply.
'   cscript //nologo venda.vbs [sale file]
' The sale is the file venda.xml beside this script unless another file is named. EnviarDadosVenda
' takes the session number, the activation code and the sale: the XML text itself, or the path of a
' file that holds it.
' Exit code: 0 the SAT signed the sale (06000); 1 the object could not be created or the call failed;
' 2 the sale file does not exist; 3 the SAT did not sign the sale.
Option Explicit
Const ProgId = "Ravelink.dll.object"
Dim fso, sat, sale, session, reply, fields, code
Set fso = CreateObject("Scripting.FileSystemObject")
If WScript.Arguments.Count > 0 Then
  sale = fso.GetAbsolutePathName(WScript.Arguments(0))
Else
  sale = fso.GetParentFolderName(WScript.ScriptFullName) & "\venda.xml"
End If
If Not fso.FileExists(sale) Then
  WScript.Echo "Arquivo da venda nao encontrado: " & sale
  WScript.Quit 2
End If

' Every call to the SAT needs a session number of its own.
Randomize
session = CStr(Int(Rnd * 899999) + 100000)

' A script host may say nothing of a failed creation or call: both are checked here.
On Error Resume Next
Set sat = CreateObject(ProgId)
If Err.Number <> 0 Then
  WScript.Echo "Nao foi possivel criar """ & ProgId & """ (erro " & Err.Number & _
               "): a classe pode nao estar registrada."
  WScript.Quit 1
End If
reply = sat.EnviarDadosVenda(session, "12345678", sale)
If Err.Number <> 0 Then
  WScript.Echo "EnviarDadosVenda falhou (erro 0x" & Hex(Err.Number) & ")"
  WScript.Quit 1
End If
On Error GoTo 0

WScript.Echo "Venda: " & sale
WScript.Echo "Resposta do SAT: " & reply
WScript.Echo "Resposta completa do SAT em c:\VARMO\RETORNO.TXT"
fields = Split(reply, "|")
code = ""
If UBound(fields) >= 1 Then code = fields(1)
If code <> "06000" Then
  WScript.Echo "Venda recusada pelo SAT (codigo " & code & ")"
  WScript.Quit 3
End If
WScript.Echo "Cupom fiscal (CF-e) gravado em c:\VARMO\CFe.xml"
WScript.Quit 0
