# The adapter lookup and the netsh step against the adapters of a test namespace, with the netsh
# stand-in in the prefix's system folder.
. "$(dirname "$0")/svc_lib.sh"
kw_setup adapter
kw_boot
in_pc env WINEDEBUG=-all KW_ADAPTER=kwlink KW_ADAPTER_INDEX="$KW_LINK_INDEX" KW_ADAPTER_IP=172.16.0.4 \
  KW_ADAPTER_MASK=255.255.255.0 KW_ADAPTER_MAC=02:4B:57:00:00:04 \
  timeout 120 wine "$BIN_DIR/keelwatch_adapter_tests.exe" || kw_fail "adapter tests"
kw_done
