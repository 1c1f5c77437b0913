# Stand-in for fb-idb's Python client package: the same module and class names, playing every
# touch event into a record file and onto a devsim device's screen instead of a simulator.
