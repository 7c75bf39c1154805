// The steps of one conversion through the media graph.
#pragma once

#include "platform/mediagraph/dshow.h"

namespace wavshift {

mg::HRESULT GetInterfaces();
mg::HRESULT RenderConvertStream(const mg::WCHAR* sourceFile, const mg::WCHAR* destinationFile);
mg::HRESULT GetPin(mg::IBaseFilter* filter, mg::PIN_DIRECTION direction, int index, mg::IPin** pin);
void WaitForGraph();
void ReleaseInterfaces();

// A whole conversion: builds the graph, runs it to its end, tears it down.
mg::HRESULT Convert(const mg::WCHAR* sourceFile, const mg::WCHAR* destinationFile);

}  // namespace wavshift
