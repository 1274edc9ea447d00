' One XML receipt as a point-of-sale script prints it, then the drawer and the settings file.
Set o = CreateObject("Ravelink.dll.object")
WScript.Echo o.Inicia_Printer_Pelmo("001", "Caixa 1")
WScript.Echo o.GeraResumoXML_Pelmo()
WScript.Echo o.ViaLojaConsumidorXML_Pelmo()
WScript.Echo o.ImprimeEnderecoConsumidorXML_Pelmo()
WScript.Echo o.ValorPagoXML_Pelmo("R$ 25,90")
WScript.Echo o.ImprimeXML_Pelmo("<CFe><infCFe versao=""0.07""/></CFe>")
WScript.Echo o.ModoGaveta_Pelmo("1")
WScript.Echo o.AcionaGaveta_Pelmo()
WScript.Echo o.StatusGaveta_Pelmo()
WScript.Echo "[" & o.Status_Pelmo("1") & "]"
WScript.Echo o.StatusGuilhotina_Pelmo()
WScript.Echo o.WriteChavesConversorINI_Pelmo("[Pelmo]MODELO", "i9")
WScript.Echo o.GetChavesConversorINI_Pelmo("MODELO")
WScript.Echo o.ConfigCabec_Pelmo("", "", "Loja<l>Rua 1")
WScript.Echo o.GetChavesConversorINI_Pelmo("ALTURA_CABECALHO")
WScript.Echo o.ImprimeTexto_Pelmo("Obrigado")
WScript.Echo "SENTINEL"
WScript.Quit 0
