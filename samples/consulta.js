// Sample JScript client: creates "Ravelink.dll.object", prints the library's version and asks the SAT
// for its state (ConsultarSAT).
//   cscript //nologo consulta.js [session number]
var session = WScript.Arguments.length > 0 ? WScript.Arguments.Item(0) : "31";
var ravelink = new ActiveXObject("Ravelink.dll.object");
WScript.Echo("Ravelink " + ravelink.ObterSenhaRavelink_dll());
try {
  var reply = ravelink.ConsultarSAT(session);
  WScript.Echo("ConsultarSAT: " + reply);
  // Fields of the reply: session, result code, message, ...
  var fields = reply.split("|");
  if (fields[1] != "08000") WScript.Quit(2);
} catch (e) {
  // A failure HRESULT (an argument too long for the library's buffer) arrives as an exception.
  WScript.Echo("ConsultarSAT failed: 0x" + (e.number >>> 0).toString(16));
  WScript.Quit(1);
}
WScript.Quit(0);
