' Creates the object and asks for the drawer: the printer library is loaded on that call.
Set o = CreateObject("Ravelink.dll.object")
WScript.Echo "CREATED"
WScript.Echo o.AcionaGaveta_Pelmo()
WScript.Echo "SENTINEL"
WScript.Quit 3
