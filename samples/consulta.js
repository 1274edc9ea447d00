// Sample JScript client: creates "Ravelink.dll.object", prints the library's version and asks the SAT
// for its state (ConsultarSAT).
//   cscript //nologo consulta.js [session number]
// Exit code: 0 the SAT is in operation (08000); 1 the object could not be created or a call failed;
// 2 the SAT answered something else.
var progId = "Ravelink.dll.object";
var session = WScript.Arguments.length > 0 ? WScript.Arguments.Item(0) : "31";

function hex(e) {
  return (e.number >>> 0).toString(16).toUpperCase();
}

// A script host may say nothing of an exception that nobody catches: every call is caught here.
var ravelink;
try {
  ravelink = new ActiveXObject(progId);
} catch (e) {
  WScript.Echo("\"" + progId + "\" could not be created (0x" + hex(e) + "): is it registered?");
  WScript.Quit(1);
}
var reply;
try {
  WScript.Echo("Ravelink " + ravelink.ObterSenhaRavelink_dll());
  reply = ravelink.ConsultarSAT(session);
} catch (e) {
  // A failure HRESULT (an argument too long for the library's buffer) arrives as an exception.
  WScript.Echo("the call failed (0x" + hex(e) + ")");
  WScript.Quit(1);
}
WScript.Echo("ConsultarSAT: " + reply);
// Fields of the reply: session, result code, message, ...
WScript.Quit(reply.split("|")[1] == "08000" ? 0 : 2);
