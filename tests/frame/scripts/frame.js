// Automation client in JScript: creation, calls, release, and the creation patterns of scripts.
function versao() {
    var r = new ActiveXObject("Ravelink.dll.object");
    return r.ObterSenhaRavelink_dll();
}
function failure(f) {
    try {
        f();
        return "nenhuma";
    } catch (e) {
        return (e.number >>> 0).toString(16);
    }
}

var o = new ActiveXObject("Ravelink.dll.object");
WScript.Echo("versao=" + o.ObterSenhaRavelink_dll());
WScript.Echo("tipo=" + typeof o.ObterSenhaRavelink_dll());
WScript.Echo("desconhecido=" + failure(function () { o.NaoExiste(); }));
o = null;
CollectGarbage();

// One object after another, each made and dropped inside a function.
for (var i = 1; i <= 3; i++) {
    WScript.Echo("funcao" + i + "=" + versao());
    CollectGarbage();
}

// Two objects at once; a third is refused until one of them is dropped.
var a = new ActiveXObject("Ravelink.dll.object");
var b = new ActiveXObject("Ravelink.dll.object");
WScript.Echo("dois=" + a.ObterSenhaRavelink_dll() + " " + b.ObterSenhaRavelink_dll());
var c = null;
WScript.Echo("terceiro=" + failure(function () { c = new ActiveXObject("Ravelink.dll.object"); }) + " " + (c === null));
a = null;
CollectGarbage();
c = new ActiveXObject("Ravelink.dll.object");
WScript.Echo("depois=" + c.ObterSenhaRavelink_dll());
b = null;
c = null;
CollectGarbage();

WScript.Echo("SENTINEL");
WScript.Quit(7);
