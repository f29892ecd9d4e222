// The VM event queue: events {type, parameter} that engine code raises for
// the script programs listening for their type. Only the loop thread queues
// (host threads go through the host notification queue first).
#pragma once

// Appends {type, parameter} to the queue held by the configuration; it is
// delivered by the next event cycle. Without a configuration the event is
// dropped with a log line.
void addEvent(int type, int parameter);
