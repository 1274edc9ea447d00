' Creates the automation class and prints the library's version.
Set ravelink = CreateObject("Ravelink.dll.object")
WScript.Echo "Ravelink " & ravelink.ObterSenhaRavelink_dll()
