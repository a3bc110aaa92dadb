# The same entries written the way a careful script would: escaped and
# quoted, each written under a temporary name, synced and renamed into
# place; then removed again. Prints "create SECONDS" and "destroy SECONDS".
import os
import sys
import tempfile
import time

count = int(sys.argv[1])
menu = os.path.join(os.environ["XDG_DATA_HOME"], "applications")
os.makedirs(menu, exist_ok=True)

start = time.monotonic()
for i in range(1, count + 1):
    name = f"Program {i}"
    text = (f"[Desktop Entry]\nType=Application\nName={name}\n"
            f'Exec=/bin/echo "a b" c{i}\n')
    fd, temporary = tempfile.mkstemp(dir=menu, prefix=".entry.")
    with os.fdopen(fd, "w") as out:
        out.write(text)
        out.flush()
        os.fsync(out.fileno())
    os.chmod(temporary, 0o755)
    os.rename(temporary, os.path.join(menu, name + ".desktop"))
print("create", time.monotonic() - start)

start = time.monotonic()
for i in range(1, count + 1):
    os.unlink(os.path.join(menu, f"Program {i}.desktop"))
print("destroy", time.monotonic() - start)
