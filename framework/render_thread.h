// The render-thread mark: the plug-in sets it on the thread that runs its audio callbacks, for their
// duration. Module reactions read it where they must not do on the audio thread what they do
// elsewhere (copy texts, allocate); those parts wait for the next write off the audio thread.
#pragma once

// Whether the calling thread is inside an audio callback of the plug-in.
bool IsRenderThread();
void SetRenderThread(bool rendering);
