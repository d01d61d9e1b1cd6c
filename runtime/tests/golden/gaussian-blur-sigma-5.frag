uniform sampler2D tex;
uniform highp vec2 texelStep;
varying highp vec2 blurCoordinates[13];
void main()
{
    lowp vec4 sum = vec4(0.0);
    sum += texture2D(tex, blurCoordinates[0]) * 0.0807799;
    sum += texture2D(tex, blurCoordinates[1]) * 0.15375;
    sum += texture2D(tex, blurCoordinates[2]) * 0.15375;
    sum += texture2D(tex, blurCoordinates[3]) * 0.126131;
    sum += texture2D(tex, blurCoordinates[4]) * 0.126131;
    sum += texture2D(tex, blurCoordinates[5]) * 0.0883153;
    sum += texture2D(tex, blurCoordinates[6]) * 0.0883153;
    sum += texture2D(tex, blurCoordinates[7]) * 0.0527774;
    sum += texture2D(tex, blurCoordinates[8]) * 0.0527774;
    sum += texture2D(tex, blurCoordinates[9]) * 0.0269186;
    sum += texture2D(tex, blurCoordinates[10]) * 0.0269186;
    sum += texture2D(tex, blurCoordinates[11]) * 0.0117176;
    sum += texture2D(tex, blurCoordinates[12]) * 0.0117176;
    gl_FragColor = sum;
}
