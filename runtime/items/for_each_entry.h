#pragma once

// Tells the component compiler which registered type a `for each` is laid
// out with (the run time's "System.ForEach").
void installForEachEntry();
