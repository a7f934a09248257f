# Prints the failed results of an ansible-playbook run written by the json callback.
import json, sys
try:
    doc = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(1)
for play in doc.get("plays", []):
    for task in play.get("tasks", []):
        for host, r in task.get("hosts", {}).items():
            items = r.get("results") or [r]
            for it in items:
                if it.get("failed") or it.get("unreachable"):
                    print("%s: %s: %s" % (task["task"]["name"], it.get("_ansible_item_label", host), it.get("msg")))
print("stats:", json.dumps(doc.get("stats")))
