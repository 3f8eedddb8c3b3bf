# Parses each line of the file named by the first argument with PyVISA's resource-name
# parser and prints one tab-separated line per name: "err", or "ok" and key=value fields.
# Exits with 3 when PyVISA cannot be imported, so the calling test can skip.
import sys

try:
    from pyvisa import rname
except Exception:
    sys.exit(3)

FIELDS = ("board", "interface", "primary_address", "secondary_address", "host_address",
          "lan_device_name", "port", "manufacturer_id", "model_code", "serial_number",
          "usb_interface_number", "vxi_logical_address", "chassis_number")

with open(sys.argv[1]) as names:
    for line in names:
        name = line.rstrip("\n")
        try:
            parsed = rname.parse_resource_name(name)
            out = ["ok", "type=%d" % int(parsed.interface_type_const),
                   "class=" + parsed.resource_class]
            out += ["%s=%s" % (f, getattr(parsed, f)) for f in FIELDS if hasattr(parsed, f)]
        except Exception:
            out = ["err"]
        print("\t".join(out))
