// The map unit's chief header: TVelkMap, TLayer, TBMPObject, TShapeObject.
#pragma once

#include <velkmap/Layer.h>
#include <velkmap/TilePipeline.h>
#include <velkmap/Objects.h>
#include <velkmap/RefreshThread.h>
#include <velkmap/Types.h>
#include <velkmap/VelkMap.h>
#include <velkmap/WheelZoom.h>
