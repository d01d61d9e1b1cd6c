uniform sampler2D tex;
uniform highp vec2 texelStep;
varying highp vec2 blurCoordinates[7];
void main()
{
    lowp vec4 sum = vec4(0.0);
    sum += texture2D(tex, blurCoordinates[0]) * 0.199676;
    sum += texture2D(tex, blurCoordinates[1]) * 0.297323;
    sum += texture2D(tex, blurCoordinates[2]) * 0.297323;
    sum += texture2D(tex, blurCoordinates[3]) * 0.0918484;
    sum += texture2D(tex, blurCoordinates[4]) * 0.0918484;
    sum += texture2D(tex, blurCoordinates[5]) * 0.0109913;
    sum += texture2D(tex, blurCoordinates[6]) * 0.0109913;
    gl_FragColor = sum;
}
